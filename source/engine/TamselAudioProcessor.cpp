#include "engine/TamselAudioProcessor.h"

#include "editor/TamselAudioProcessorEditor.h"
#include "engine/ParameterLayout.h"

TamselAudioProcessor::TamselAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "TamselDelay", createParameterLayout())
{
}

TamselAudioProcessor::~TamselAudioProcessor() = default;

const juce::String TamselAudioProcessor::getName() const { return "Tamsel Delay"; }

// The delay lines stay allocated and keep their content until the next prepareToPlay.
void TamselAudioProcessor::releaseResources() {}

double TamselAudioProcessor::getTailLengthSeconds() const { return 10.0; }
bool TamselAudioProcessor::acceptsMidi() const { return false; }
bool TamselAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* TamselAudioProcessor::createEditor()
{
    return new TamselAudioProcessorEditor (*this);
}

bool TamselAudioProcessor::hasEditor() const { return true; }

int TamselAudioProcessor::getNumPrograms() { return 1; }
int TamselAudioProcessor::getCurrentProgram() { return 0; }
void TamselAudioProcessor::setCurrentProgram (int) {}
const juce::String TamselAudioProcessor::getProgramName (int) { return {}; }
void TamselAudioProcessor::changeProgramName (int, const juce::String&) {}

bool TamselAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TamselAudioProcessor();
}
