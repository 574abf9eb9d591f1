#include "engine/TamselAudioProcessor.h"

void TamselAudioProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
}

void TamselAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}
