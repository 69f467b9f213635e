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
