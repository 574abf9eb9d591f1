/*
 * Adapts the delay chain to the plug-in framework. The constructor declares stereo buses and the
 * parameter tree, and prepareToPlay sizes the chain. Each processBlock rejects layouts it can't
 * serve, duplicates mono input, honours a pending clear and reads the host transport. It then
 * copies every parameter into one Settings value, runs the chain in place and publishes meters for
 * the editor. Programs, MIDI and tail length have fixed answers.
 */
#include "engine/TamselAudioProcessor.h"

#include "common/Product.h"
#include "editor/TamselAudioProcessorEditor.h"
#include "engine/ParameterLayout.h"
#include "update/UpdateWorkers.h"

#include <limits>

// parameterValues is declared after apvts, so its id lookups run only once the layout exists.
TamselAudioProcessor::TamselAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "TamselDelay", createParameterLayout())
{
}

TamselAudioProcessor::~TamselAudioProcessor() = default;

const juce::String TamselAudioProcessor::getName() const { return productName; }

void TamselAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // The block size passed on is at least 1, and the chain is always prepared for two channels.
    delayChain.prepare ({ newSampleRate, (juce::uint32) juce::jmax (1, maximumExpectedSamplesPerBlock), 2 });
}

// The delay lines stay allocated and keep their content until the next prepareToPlay.
void TamselAudioProcessor::releaseResources() {}

void TamselAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) TAMSEL_NONBLOCKING
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();

    // In these cases the buffer passes through untouched, including before the first
    // prepareToPlay.
    if (getTotalNumOutputChannels() < 2 || buffer.getNumChannels() < 2 || numSamples <= 0 || ! delayChain.isPrepared())
        return;

    // A mono input arrives only in channel 0, so it is copied to channel 1 and both sides of the
    // chain hear it. This is skipped when the buffer is marked cleared.
    if (getTotalNumInputChannels() == 1 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    // exchange consumes the request, so one request resets the chain exactly once.
    if (clearRequested.exchange (false))
        delayChain.reset();

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            // A tempo that is not a finite number above zero (a buggy host's NaN, 0, a negative
            // or infinite value, or one beyond float) is no tempo: the last valid one stays.
            if (const auto bpm = position->getBpm(); bpm && *bpm > 0.0 && *bpm <= std::numeric_limits<float>::max())
                if (const auto tempo = (float) *bpm; tempo > 0.0f)
                    hostBpm = tempo;

            // Playing state updates whenever a position exists, while the time updates only when
            // the host supplies it.
            hostPlaying = position->getIsPlaying();

            if (const auto seconds = position->getTimeInSeconds())
                hostTimeSeconds = *seconds;
        }
    }

    const auto& values = parameterValues;
    DelayChain::Settings settings;
    settings.pingpong = values.pingpong.load() > 0.5f;
    settings.bypass = values.bypass.load() > 0.5f;
    settings.agc = values.agc.load() > 0.5f;
    settings.dryKill = values.dryKill.load() > 0.5f;
    settings.sync = values.sync.load() > 0.5f;
    // Choice indices are truncated to int, and beatsForDivision clamps out-of-range divisions.
    settings.div = (int) values.div.load();
    settings.sat = values.sat.load() > 0.5f;
    settings.satType = (int) values.satType.load();
    settings.drive = values.drive.load();
    settings.fb = values.fb.load();
    settings.mix = values.mix.load();
    settings.width = values.width.load();
    settings.wob = values.wob.load();
    settings.crazy = values.crazy.load();
    settings.pan = values.pan.load();
    settings.duck = values.duck.load();
    settings.res = values.res.load();
    settings.hp = values.hp.load();
    settings.lp = values.lp.load();
    settings.time = values.time.load();
    settings.hostBpm = hostBpm.load();
    settings.hostPlaying = hostPlaying.load();

    DelayChain::Scope scope { scopeL, scopeR, scopeWritePos };
    // The chain overwrites both channels in place and returns the block's levels.
    const auto levels = delayChain.process (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples, settings, scope);

    // Each block the held peak decays to 80% unless the new peak is higher: 1.0 followed by
    // silence shows 0.8, then 0.64. The fall rate therefore depends on the block size.
    outputPeakL = juce::jmax (0.8f * outputPeakL.load(), levels.peakL);
    outputPeakR = juce::jmax (0.8f * outputPeakR.load(), levels.peakR);
    gainReductionDb = levels.gainReductionDb;
}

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
    // Output must be stereo, and input may be stereo or mono.
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TamselAudioProcessor();
}
