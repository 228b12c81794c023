/*
 * Checks which controller messages sendProgram emits and in what order, by capturing them in a
 * RecordingOutput and comparing the whole list. One test sends a decoded factory preset, the other
 * a program with five parameters set, where unset parameters must send nothing and the returned
 * list must name the values that did not fit.
 */
#include "programsender.h"

#include "support/recordingoutput.h"

#include "sound/factorybanks.h"
#include "sound/kv5data.h"

#include <gtest/gtest.h>

using Message = RecordingOutput::Message;

TEST(ProgramSenderTest, AKnownProgramGoesOutInThePastesOrder)
{
    FactoryPreset preset;
    ASSERT_TRUE(getFactoryPreset(0, 0, preset));
    KV5Data program;
    decodeFactoryPreset(preset, program);
    RecordingOutput output;
    EXPECT_TRUE(sendProgram(program, output).empty());

    const std::vector<Message> expected = {
        {0xB0, 20, 84}, {0xB0, 7, 100}, {0xB0, 22, 0},  {0xB0, 5, 64},  {0xB0, 25, 0},
        {0xB0, 23, 40}, {0xB0, 17, 0},  {0xB0, 19, 77}, {0xB0, 21, 50}, {0xB0, 16, 0},
        {0xB0, 18, 4},  {0xB0, 15, 60}, {0xB0, 14, 20}, {0xB0, 65, 0},  {0xB0, 29, 0},
        {0xB0, 30, 64}, {0xB0, 83, 0},  {0xB0, 85, 0},  {0xB0, 86, 0},  {0xB0, 87, 0},
        {0xB0, 88, 0},
        // Mono, waveform 3, low pass, controller 3 "Normal", note flags, wheel mode.
        {0xB0, 26, 0},  {0xB0, 27, 0},  {0xB0, 126, 64}, {0xB0, 24, 96}, {0xB0, 28, 0},
        {0xB0, 3, 0},   {0xB0, 89, 64}, {0xB0, 31, 64},
    };
    EXPECT_EQ(output.messages, expected);
}

TEST(ProgramSenderTest, UnknownParametersStayAndUnsendableValuesAreNamed)
{
    KV5Data program;
    program[Param::OscillatorMode].set(2);
    program[Param::FilterDcOffset].set(155);
    program[Param::DigitalFilterType].set(2);
    program[Param::ModWheelMode].set(0xC3);
    program[Param::Waveform].set(4);
    RecordingOutput output;
    const std::vector<Param> dropped = sendProgram(program, output);

    // Waveform goes out as its number times 32: 3 gives 96 in the test above, 4 gives 128, more
    // than the 127 a data byte holds. The recorder still lists 155 and 128, but both parameters
    // are reported. The mode 0xC3 loses its top bit, goes out as 0x43 and is not reported.
    const std::vector<Message> expected = {
        {0xB0, 22, 155}, {0xB0, 27, 0}, {0xB0, 26, 64}, {0xB0, 24, 128},
        {0xB0, 28, 96},  {0xB0, 31, 0x43},
    };
    EXPECT_EQ(output.messages, expected);
    EXPECT_EQ(dropped, (std::vector<Param>{Param::FilterDcOffset, Param::Waveform}));
}
