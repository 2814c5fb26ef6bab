/* A shared object that loads but exports no clap_entry. */
__attribute__((visibility("default"))) int kesmor_test_not_an_entry = 1;
