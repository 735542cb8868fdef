// The parameter "pluvo" and its texts, the fixed answers and the bus layouts.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ProcessorFixtures.h"

using namespace ombrin_test;

// Checks the processor's one parameter, "pluvo", from its text conversion to its declaration, then
// the processor's fixed answers and which bus layouts it takes. Texts are percentages of the 0 to
// 127 range. The static valueToText and textToValue are tested alone first, then through the
// parameter, which works on normalised values. The layout tests share one processor, so the layout
// refused at the end is checked against the mono layout applied just before it.
TEST(ParameterText, ValueToTextTable)
{
    // Each text is the value as a percentage of 127 at six significant digits: 1.0 gives 100/127 =
    // 0.787402, and 63.5 gives 50. Below 0.0001 the text turns to exponent form, so 0.0001 gives
    // 7.87402e-05.
    const struct { float value; const char* text; } cases[] = {
        { 0.0f, "0" },          { 1.0f, "0.787402" },   { 1.27f, "1" },
        { 10.0f, "7.87402" },   { 12.7f, "10" },        { 63.5f, "50" },
        { 64.0f, "50.3937" },   { 100.0f, "78.7402" },  { 126.99f, "99.9921" },
        { 127.0f, "100" },      { 0.000127f, "0.0001" }, { 0.0001f, "7.87402e-05" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(PluvoProcessor::valueToText(c.value, 0), c.text) << "value " << c.value;
        // The maximum length is ignored.
        EXPECT_EQ(PluvoProcessor::valueToText(c.value, 2), c.text) << "value " << c.value;
    }
}

TEST(ParameterText, TextToValue)
{
    // A text is read as a percentage, scaled by 1.27 and held within 0..127: "33.3" gives 42.291
    // and "250" gives 127. Unreadable or empty text gives 0, and "50 %" is read by its leading
    // number.
    const struct { const char* text; float value; } cases[] = {
        { "50", 63.5f },   { "100", 127.0f }, { "250", 127.0f }, { "-3", 0.0f },
        { "33.3", 42.291f }, { "0", 0.0f },   { "abc", 0.0f },   { "", 0.0f },
        { "50 %", 63.5f }, { "inf", 127.0f }, { "-inf", 0.0f },
        { "nan", 0.0f }, // the number reader yields NaN here; a NaN value must never reach the parameter
    };
    for (const auto& c : cases)
        EXPECT_EQ(bits(PluvoProcessor::textToValue(c.text)), bits(c.value)) << "text \"" << c.text << "\"";

    // Round trip holds only to the text's six significant digits.
    EXPECT_EQ(bits(PluvoProcessor::textToValue(PluvoProcessor::valueToText(10.0f, 0))), bits(10.0000057f));
    // "7.87402" read back gives 7.87402 × 1.27 = 10.0000054, which a float stores as 10.0000057,
    // so the round trip does not return exactly 10.
    EXPECT_NE(PluvoProcessor::textToValue(PluvoProcessor::valueToText(10.0f, 0)), 10.0f);
}

TEST(ParameterText, ReachesHostThroughParameter)
{
    PluvoProcessor p;
    auto& param = pluvoParameter(p);
    // getText takes a normalised value: 0.5 maps to 63.5 in the 0..127 range and so reads "50".
    EXPECT_EQ(param.getText(0.5f, 1024), "50");
    EXPECT_EQ(param.getText(1.0f, 1024), "100");
    EXPECT_EQ(param.getText(0.0f, 1024), "0");
    EXPECT_FLOAT_EQ(param.getValueForText("50"), 0.5f);
    // "400" reads as 508, which is held at 127 and so gives the normalised value 1.
    EXPECT_FLOAT_EQ(param.getValueForText("400"), 1.0f);
    EXPECT_FLOAT_EQ(param.getValueForText("nan"), 0.0f);
}

TEST(ParameterDeclaration, OneParameterWithItsAttributes)
{
    PluvoProcessor p;
    // Exactly one parameter is expected, so adding another breaks this count.
    ASSERT_EQ(p.getParameters().size(), 1);
    auto* param = dynamic_cast<juce::AudioParameterFloat*>(p.parameters.getParameter("pluvo"));
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->getName(100), "Pluvo");
    EXPECT_EQ(param->getVersionHint(), 1);
    EXPECT_EQ(param->getLabel(), "");
    EXPECT_EQ(param->range.start, 0.0f);
    EXPECT_EQ(param->range.end, 127.0f);
    EXPECT_EQ(param->range.interval, 0.0f);
    EXPECT_EQ(param->range.skew, 1.0f);
    EXPECT_FALSE(param->range.symmetricSkew);
    // The starting value and the default are both 0, the bottom of the range.
    EXPECT_EQ(param->get(), 0.0f);
    EXPECT_EQ(static_cast<juce::AudioProcessorParameter*>(param)->getDefaultValue(), 0.0f);
    EXPECT_TRUE(param->isAutomatable());
    EXPECT_FALSE(param->isMetaParameter());
    EXPECT_FALSE(param->isOrientationInverted());
    EXPECT_EQ(param->getCategory(), juce::AudioProcessorParameter::genericParameter);

    // The processor reads the same atomic that the value-tree state keeps.
    setAmount(p, 63.5f);
    EXPECT_EQ(p.parameters.getRawParameterValue("pluvo")->load(), 63.5f);
    EXPECT_EQ(p.parameters.state.getType().toString(), "PluvoState");
}

TEST(FixedAnswers, AllOfThem)
{
    PluvoProcessor p;
    EXPECT_EQ(p.getName(), "Korvane Ombrin");
    EXPECT_EQ(p.getTailLengthSeconds(), 20.0);
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    // There is only one program, so asking for program 3 leaves the current program at 0, and
    // renaming program 0 keeps its name empty.
    p.setCurrentProgram(3);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "");
    p.changeProgramName(0, "x");
    EXPECT_EQ(p.getProgramName(0), "");
    EXPECT_FALSE(p.supportsDoublePrecisionProcessing());
    EXPECT_EQ(p.getBypassParameter(), nullptr);
}

TEST(Buses, DeclaredStereoInputAndOutput)
{
    PluvoProcessor p;
    ASSERT_EQ(p.getBusCount(true), 1);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getBus(true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(p.getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(p.getBus(true, 0)->isEnabledByDefault());
    EXPECT_TRUE(p.getBus(false, 0)->isEnabledByDefault());
}

TEST(Buses, LayoutsAcceptedAndRefused)
{
    using Set = juce::AudioChannelSet;
    const struct { bool hasInput; Set in; Set out; bool supported; } cases[] = {
        { true, Set::mono(), Set::mono(), true },
        { true, Set::stereo(), Set::stereo(), true },
        { true, Set::mono(), Set::stereo(), false },
        { true, Set::stereo(), Set::mono(), false },
        { true, Set::disabled(), Set::disabled(), false },
        { true, Set::disabled(), Set::stereo(), false },
        { true, Set::createLCR(), Set::createLCR(), false },
        { true, Set::quadraphonic(), Set::quadraphonic(), false },
        { true, Set::discreteChannels(2), Set::discreteChannels(2), false },
        { false, Set(), Set::stereo(), false },
        { false, Set(), Set::mono(), false },
    };
    PluvoProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        if (c.hasInput)
            layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        // Only matching mono or stereo pairs are supported; a layout with no input bus is refused
        // even with a mono or stereo output.
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription() << (c.hasInput ? "" : " (no input bus)");
    }

    // The framework applies an accepted layout and refuses the others.
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(Set::mono());
    mono.outputBuses.add(Set::mono());
    EXPECT_TRUE(p.setBusesLayout(mono));
    EXPECT_EQ(p.getTotalNumInputChannels(), 1);
    juce::AudioProcessor::BusesLayout mixed;
    mixed.inputBuses.add(Set::mono());
    mixed.outputBuses.add(Set::stereo());
    EXPECT_FALSE(p.setBusesLayout(mixed));
    // The mixed layout is refused, so the mono layout set just above stays in place and the output
    // count is still 1.
    EXPECT_EQ(p.getTotalNumOutputChannels(), 1);
}
