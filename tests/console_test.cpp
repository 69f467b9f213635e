// The console model: what a pipe receives is what an 80-column console would show.
#include <gtest/gtest.h>

#include "platform/console.h"

TEST(Console, MovesPadWithBlanksAndLongColumnsAreOverwritten) {
    std::string out, err;
    Console console = capturing_console(&out, &err);
    console_write(console, " 1. ");
    console_move_to_column(console, 10);
    console_write(console, "abcdefghij");   // columns 10 to 19
    console_move_to_column(console, 15);    // back over the column that ran long
    console_write(console, "XY");
    console_write(console, "\n");
    EXPECT_EQ(out, " 1.      abcdeXYhij\n");
}

TEST(Console, TextReachingColumnEightyContinuesOnTheNextLineOnTheScreenModel) {
    std::string out, err;
    Console console = capturing_console(&out, &err);
    const std::string long_message(100, 'x');
    console_write(console, long_message + "\n");
    EXPECT_EQ(out, long_message + "\n");  // messages are never broken

    out.clear();
    console.screen_model = true;
    console_write(console, std::string(80, '='));
    console_write(console, " 0. next\n");
    EXPECT_EQ(out, std::string(80, '=') + "\n 0. next\n");

    out.clear();
    console_move_to_column(console, 56);
    console_write(console, std::string(25, 'N'));  // columns 56 to 80
    console_write(console, "\n");
    EXPECT_EQ(out, std::string(55, ' ') + std::string(25, 'N') + "\n\n");
}

TEST(Console, StandardErrorSendsThePendingLineFirst) {
    std::string out, err, transcript;
    Console console = capturing_console(&out, &err, &transcript);
    console_write(console, "Adding A.ROM ");
    console_error(console, ".");
    console_error(console, ".");
    console_write(console, " 37.5%\n");
    console_write(console, "no line feed");
    console_flush(console);
    EXPECT_EQ(transcript, "Adding A.ROM .. 37.5%\nno line feed");
    EXPECT_EQ(out, "Adding A.ROM  37.5%\nno line feed");
    EXPECT_EQ(err, "..");
}

// Messages without a line feed that fill 80 columns or more have wrapped on the console; the
// listing goes on from the column the cursor has on the last screen line, and its moves are
// moves on that line.
TEST(Console, ScreenModelTakesUpALineThatHasWrappedAlready) {
    struct Case {
        std::size_t columns;  // columns of messages before the screen model starts
        bool flushed;         // the messages went out before (standard error was written)
        std::string expected; // what the pipe receives
    };
    const std::string m79(79, 'm');
    const std::string m80(80, 'm');
    auto blanks = [](std::size_t n) { return std::string(n, ' '); };
    // Each time: "1.", a move to column 20, "X".
    const Case cases[] = {
        {0, false, "1." + blanks(17) + "X\n"},
        {3, false, "mmm1." + blanks(14) + "X\n"},
        {79, false, m79 + "1\n." + blanks(18) + "X\n"},
        {80, false, m80 + "\n1." + blanks(17) + "X\n"},
        {81, false, m80 + "\nm1." + blanks(16) + "X\n"},
        {96, false, m80 + "\n" + std::string(16, 'm') + "1. X\n"},
        {160, false, m80 + "\n" + m80 + "\n1." + blanks(17) + "X\n"},
        {81, true, m80 + "m1." + blanks(16) + "X\n"},  // sent past its wrap: the pipe's line runs on there
        {80, true, m80 + "\n1." + blanks(17) + "X\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + (c.flushed ? " flushed" : ""));
        std::string out, err;
        Console console = capturing_console(&out, &err);
        console_write(console, std::string(c.columns, 'm'));
        if (c.flushed) console_error(console, "");
        EXPECT_FALSE(console_set_screen_model(console, true));
        console_write(console, "1.");
        console_move_to_column(console, 20);
        console_write(console, "X\n");
        EXPECT_TRUE(console_set_screen_model(console, false));
        EXPECT_EQ(out, c.expected);
    }
}
