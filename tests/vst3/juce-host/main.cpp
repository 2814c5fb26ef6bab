// Console VST3 host for tests, on JUCE's VST3 hosting code: lists the classes, buses and
// parameters with their texts, enables the stereo sidechain, sets a parameter by name,
// processes a sine, prints the output level, the latency and the state size, and restores the
// state into a fresh instance. Test tool only; never part of the product.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Loads a VST3 bundle with JUCE's hosting classes and takes it through a host's usual sequence,
// printing what it finds. main creates the first class, prints its buses, tries sidechain layouts,
// sets an optional parameter from the environment, processes 100 blocks of a sine and reports the
// last block's level through rms. It then loads the saved state into a second instance and counts
// matching parameters. Layout changes come before prepareToPlay. The exit code is 2 without
// arguments, 1 when no class or instance can be had, and otherwise 0, even if restored values
// differ.
static double rms(const juce::AudioBuffer<float>& b, int ch) {
    double s = 0;
    for (int i = 0; i < b.getNumSamples(); ++i) s += b.getSample(ch, i) * b.getSample(ch, i);
    return std::sqrt(s / b.getNumSamples());
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::puts("usage: jhost BUNDLE.vst3 [scLevel]");
        return 2;
    }
    // Keeps JUCE's message system up for the length of main; declared before the plug-in
    // instances, so it is taken down after them.
    juce::ScopedJuceInitialiser_GUI init;
    juce::VST3PluginFormat fmt;
    juce::OwnedArray<juce::PluginDescription> types;
    fmt.findAllTypesForFile(types, argv[1]);
    std::printf("classes: %d\n", types.size());
    for (auto* t : types)
        std::printf("  name=%s vendor=%s version=%s category=%s ins=%d outs=%d\n", t->name.toRawUTF8(),
                    t->manufacturerName.toRawUTF8(), t->version.toRawUTF8(), t->category.toRawUTF8(),
                    t->numInputChannels, t->numOutputChannels);
    if (types.isEmpty()) return 1;
    juce::String err;
    auto inst = fmt.createInstanceFromDescription(*types[0], 48000.0, 512, err);
    if (!inst) {
        std::printf("create failed: %s\n", err.toRawUTF8());
        return 1;
    }
    // The bus calls take true for inputs, so 1 lists the inputs first and 0 then lists the
    // outputs.
    for (int dir = 1; dir >= 0; --dir)
        for (int i = 0; i < inst->getBusCount(dir); ++i) {
            auto* b = inst->getBus(dir, i);
            std::printf("  %s bus %d '%s' ch=%d enabled=%d main=%d\n", dir ? "in " : "out", i, b->getName().toRawUTF8(),
                        b->getNumberOfChannels(), b->isEnabled(), b->isMain());
        }
    auto layout = inst->getBusesLayout();
    if (layout.inputBuses.size() > 1) {
        layout.inputBuses.getReference(1) = juce::AudioChannelSet::stereo();
        std::printf("enable sidechain: %d\n", inst->setBusesLayout(layout));
        // The question is asked on a copy, so layout keeps its stereo sidechain.
        auto mono = layout;
        mono.inputBuses.getReference(1) = juce::AudioChannelSet::mono();
        std::printf("mono sidechain accepted: %d\n", inst->checkBusesLayoutSupported(mono));
    }
    for (auto* p : inst->getParameters())
        std::printf("  param '%s' = %.3f (%s)\n", p->getName(64).toRawUTF8(), p->getValue(),
                    p->getCurrentValueAsText().toRawUTF8());
    if (const char* pv = std::getenv("SETPARAM")) {  // NAME=normalisedValue
        juce::String a(pv);
        auto nm = a.upToFirstOccurrenceOf("=", false, false);
        float v = a.fromFirstOccurrenceOf("=", false, false).getFloatValue();
        // There is no break, so every parameter of that name is set; a name that matches none
        // prints nothing.
        for (auto* p : inst->getParameters())
            if (p->getName(64) == nm) {
                p->setValueNotifyingHost(v);
                std::printf("set %s -> %s\n", nm.toRawUTF8(), p->getCurrentValueAsText().toRawUTF8());
            }
    }
    inst->prepareToPlay(48000.0, 512);
    // Counted after the layout change, so the sidechain's channels are included when it was
    // enabled.
    const int nIn = inst->getTotalNumInputChannels(), nOut = inst->getTotalNumOutputChannels();
    const int mainIn = inst->getChannelCountOfBus(true, 0);
    float scLevel = argc > 2 ? static_cast<float>(std::atof(argv[2])) : 0.5f;
    // processBlock works in place: the buffer holds the inputs before the call and the outputs
    // after it, so it needs the larger of the two counts.
    juce::AudioBuffer<float> buf(std::max(nIn, nOut), 512);
    juce::MidiBuffer midi;
    double phase = 0;
    for (int blk = 0; blk < 100; ++blk) {
        buf.clear();
        // phase runs on across blocks, so the sine has no jump at a block edge. One step of 2 * pi
        // * 1000 / 48000 makes 1 kHz, or 48 samples a cycle; a quarter of the phase gives the
        // sidechain 250 Hz.
        for (int s = 0; s < 512; ++s, phase += 2 * M_PI * 1000 / 48000) {
            for (int c = 0; c < mainIn; ++c) buf.setSample(c, s, 0.5f * (float)std::sin(phase));
            for (int c = mainIn; c < nIn; ++c) buf.setSample(c, s, scLevel * (float)std::sin(phase * 0.25));
        }
        inst->processBlock(buf, midi);
    }
    // buf holds only the last block, so 99 blocks, about 1.06 s, have gone by for the plug-in to
    // settle. A 0.5 sine passed on unchanged would print about 0.35.
    std::printf("ins=%d outs=%d latency=%d out rms ch0=%.4f\n", nIn, nOut, inst->getLatencySamples(), rms(buf, 0));
    juce::MemoryBlock st;
    inst->getStateInformation(st);
    std::printf("state bytes=%zu\n", st.getSize());
    inst->releaseResources();

    // The saved state in a fresh instance gives the same parameter values.
    auto fresh = fmt.createInstanceFromDescription(*types[0], 48000.0, 512, err);
    if (!fresh) {
        std::printf("second create failed: %s\n", err.toRawUTF8());
        return 1;
    }
    fresh->setStateInformation(st.getData(), static_cast<int>(st.getSize()));
    int same = 0, total = 0;
    auto& a = inst->getParameters();
    auto& b = fresh->getParameters();
    // total counts the pairs compared, up to the end of the shorter list.
    for (int i = 0; i < a.size() && i < b.size(); ++i, ++total) {
        if (std::abs(a[i]->getValue() - b[i]->getValue()) < 1e-6f)
            ++same;
        else
            std::printf("  restored '%s' = %s, saved %s\n", b[i]->getName(64).toRawUTF8(),
                        b[i]->getCurrentValueAsText().toRawUTF8(), a[i]->getCurrentValueAsText().toRawUTF8());
    }
    std::printf("restored params: %d of %d equal\n", same, total);
    return 0;
}
