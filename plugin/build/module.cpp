// The build's shared object. Everything in it comes from kesmor_plugin; its one export,
// clap_entry, is pulled in by the link options.
