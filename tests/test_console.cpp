// The developer console without a window: start-up lines, typing, scrolling,
// repaints, the command interpreter, the paged directory listing, the menu
// and the memory report, driven through the headless console host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/pak.h"
#include "platform/headless_console.h"
#include "shell/commands.h"
#include "shell/console.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/console_lines.h"
#include "support/temp_pak.h"

namespace {

// Text of console line `i`, including its leading colour code.
std::string line(int i) { return console_line_text(i); }

// Each test starts from a fresh console over an archive holding only `level_0.bsp` and a palette.
// That is why `e1m1.bsp` and other names draw the unreachable-level warning.
class Console : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(console_fresh({"level_0.bsp", "game palette.pal"}), 0);
    }
    // Starts the console, feeds `script` and returns what console_phase
    // returned; the exit code goes to `code`.
    int start(const std::string &script = "")
    {
        // The script is queued before the console starts. console_phase then runs until the
        // console ends or the headless host runs out of input, and it returns 1 when a run was
        // asked for.
        headless_console_type(script);
        return console_phase(&code);
    }
    // Goes on with the running console.
    int more(const std::string &script = "")
    {
        headless_console_type(script);
        // Unlike start, it keeps the current lines, settings and any waiting listing page.
        return console_loop(&code);
    }
    // The first line the last command wrote its reply on: the line above the
    // final prompt.
    std::string reply() { return line(console_line - 1); }
    // Exit code from the last console call; HEADLESS_CONSOLE_STARVED means input ran out rather
    // than the console ending.
    int code = 0;
};

TEST_F(Console, StartUpShowsBannerSettingsAndPrompt)
{
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(code, HEADLESS_CONSOLE_STARVED);

    // The window sits at a fifth of a 1024x768 screen: x = 1024/5 = 204 and y = 768/5 = 153, with
    // width 204 + 300 = 504 and height 153 + 205 = 358.
    HeadlessConsoleWindow w = headless_console_window();
    EXPECT_EQ(w.title, "Console Window version 1.0 - [quintavel]");
    EXPECT_EQ(w.x, 1024 / 5);
    EXPECT_EQ(w.y, 768 / 5);
    EXPECT_EQ(w.width, 1024 / 5 + 300);
    EXPECT_EQ(w.height, 768 / 5 + 205);
    // The timer that blinks the cursor (see the blink test) is set to a period of 500.
    EXPECT_EQ(headless_console_timer_period(), 500);

    // The first character of every text line is its colour code; the three banner lines all use
    // 'c'.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(console_text[i][0], 'c') << i;
    EXPECT_EQ(line(2), "cConsole Window initialized and ready... [developer mode]");
    EXPECT_EQ(line(3), "hCurrent system settings: DirectDraw 320x240, DirectSound.");
    EXPECT_EQ(line(4), "d>_");
    for (int i = 5; i < CONSOLE_LINES; i++)
        EXPECT_EQ(line(i), "") << i;
    EXPECT_EQ(console_line, 4);
    EXPECT_EQ(console_column, 2);

    // What reached the window: the colour code painted as a blank, in its colour.
    EXPECT_EQ(headless_console_row_colour(0), 0x00FF00u);
    EXPECT_EQ(headless_console_row_colour(3), 0xFFFFFFu);
    EXPECT_EQ(headless_console_row_colour(4), 0xFFFF00u);
    // The painted row shows the code character as a blank and is padded to the full CONSOLE_WIDTH.
    EXPECT_EQ(headless_console_row_text(4).substr(0, 4), " >_ ");
    EXPECT_EQ(headless_console_row_text(4).size(), size_t(CONSOLE_WIDTH));

    // With no command typed, the settings are the defaults: software driver, mode 1 (320x240),
    // sound on, gamma 1 and the first level.
    EXPECT_EQ(Settings.driver, DRIVER_SOFTWARE);
    EXPECT_EQ(Settings.mode, 1);
    EXPECT_EQ(Settings.screen_width, 320);
    EXPECT_EQ(Settings.screen_height, 240);
    EXPECT_EQ(Settings.sound, 1);
    EXPECT_EQ(Settings.gamma, 1.0f);
    EXPECT_STREQ(Settings.level_name, "level_0.bsp");
}

TEST_F(Console, ColourCodes)
{
    // An unknown code such as 'a' gives black (0), while a blank gives white like 'h'.
    const struct {
        char code;
        uint32_t rgb;
    } cases[] = {{'c', 0x00FF00}, {'d', 0xFFFF00}, {'g', 0x00FFFF}, {'h', 0xFFFFFF}, {' ', 0xFFFFFF}, {'a', 0}};
    for (const auto &c : cases)
        EXPECT_EQ(console_colour(c.code), c.rgb) << c.code;
}

TEST_F(Console, TypingStopsAtColumn99AndBackspaceKeepsThePrompt)
{
    // A backspace on an empty prompt does nothing. Of the 98 characters typed, only 97 fit, in
    // columns 2 to 98; column 99 keeps the cursor and the last 'x' is dropped.
    std::string typed(98, 'x');
    typed[0] = 'A'; // case is kept
    start("\b" + typed);
    EXPECT_EQ(console_column, 99);
    std::string l = line(4);
    EXPECT_EQ(l.size(), 100u);
    EXPECT_EQ(l.substr(0, 3), "d>A");
    EXPECT_EQ(l.substr(3, 96), std::string(96, 'x')); // columns 3..98: 97 typed in all
    EXPECT_EQ(l[99], '_');

    // Two backspaces erase "ab", and the other two stop at the prompt.
    SetUp();
    start("ab\b\b\b\b");
    EXPECT_EQ(line(4), "d>_");
    EXPECT_EQ(console_column, 2);
}

TEST_F(Console, EnterOnAnEmptyPromptOrBlanksGivesANewPrompt)
{
    // Both an empty prompt and one holding only blanks give a new prompt. The left line keeps "d>"
    // without its cursor, and entered_line stays -1 because no command is pending.
    start("\r   \r");
    EXPECT_EQ(line(4), "d>");
    EXPECT_EQ(line(5), "d>");
    EXPECT_EQ(line(6), "d>_");
    EXPECT_EQ(console_line, 6);
    EXPECT_EQ(entered_line, -1);
}

TEST_F(Console, EnteringOnLine14ScrollsUpOneLine)
{
    // Ten more prompts bring the prompt to line 14.
    start(std::string(10, '\r'));
    ASSERT_EQ(console_line, 14);
    EXPECT_EQ(line(0).substr(0, 11), "cQuintavel ");
    more("\r");
    // The screen scrolled by one: the banner's first line is lost.
    EXPECT_EQ(console_line, 14);
    EXPECT_EQ(line(0).substr(0, 9), "cGraphics");
    EXPECT_EQ(line(13), "d>");
    EXPECT_EQ(line(14), "d>_");
}

TEST_F(Console, RepaintsAllForFiveDrawsThenOnlyChangedLines)
{
    start();
    // With draw_count at 0, the next five draws repaint all 15 shown lines and the sixth paints
    // nothing, because nothing has changed.
    draw_count = 0;
    for (int n = 1; n <= 6; n++) {
        headless_console_clear_paints();
        console_draw(0);
        EXPECT_EQ(headless_console_paints().size(), n < 6 ? 15u : 0u) << n;
    }
    headless_console_clear_paints();
    console_text[7][10] = 'z';
    console_text[15][3] = 'q'; // the hidden line is never painted
    console_draw(0);
    ASSERT_EQ(headless_console_paints().size(), 1u);
    EXPECT_EQ(headless_console_paints()[0].y, 7 * 17 + 1);
    EXPECT_EQ(headless_console_paints()[0].x, 2);
    headless_console_clear_paints();
    // An argument of 1 forces all 15 lines to repaint.
    console_draw(1);
    EXPECT_EQ(headless_console_paints().size(), 15u);
}

TEST_F(Console, BlinkTogglesTheCursorUnlessALineWaits)
{
    // Each timer message toggles the cursor. Once a line is waiting (entered_line ==
    // CONSOLE_ENTERED), the toggle is skipped and the '_' stays.
    start();
    console_window_proc({CONSOLE_MSG_TIMER, 0});
    EXPECT_EQ(line(4), "d>");
    console_window_proc({CONSOLE_MSG_TIMER, 0});
    EXPECT_EQ(line(4), "d>_");
    entered_line = CONSOLE_ENTERED;
    console_window_proc({CONSOLE_MSG_TIMER, 0});
    EXPECT_EQ(line(4), "d>_");
}

// One typed command, the line expected above the final prompt, and the driver and mode expected
// after it.
struct CommandCase {
    const char *typed;   // lines separated by '\r'
    const char *reply;   // the line above the final prompt (null: the typed line, no message)
    int driver, mode;    // expected afterwards (-1 = not checked)
};

TEST_F(Console, CommandsChangeSettingsAndReport)
{
    // Commands match in any letter case. Under Glide, 1024x768 is fitted to 800x600 (mode 5), and
    // a switch to software keeps the fitted mode 4. "  run" has a blank at column 2 and counts as
    // an empty line. An unknown word changes nothing and replies "cUnknown command".
    const CommandCase cases[] = {
        {"GLIDE", "cCurrent system settings: Glide 640x480, DirectSound.", 1, 4},
        {"glide\r1024x768", "cCurrent system settings: Glide 800x600, DirectSound.", 1, 5},
        {"3dfx\r320*200\rsoftware", "cCurrent system settings: DirectDraw 640x480, DirectSound.", 0, 4},
        {"1600x1200", "cCurrent system settings: DirectDraw 1600x1200, DirectSound.", 0, 9},
        {"nosound", "cCurrent system settings: DirectDraw 320x240, no sound.", 0, 1},
        {"glide2", "cUnknown command", 0, 1},
        {"Run2   extra", "cUnknown command", -1, -1},
        {"  run", nullptr, -1, -1}, // column 2 blank: an empty line
        {"clip", "cClip OFF", -1, -1},
        {"light", "cLighting OFF", -1, -1},
        {"bufferclear", "cClear ON", -1, -1},
        {"map level_0.BSP", nullptr, -1, -1},
        {"bsp e1m1.bsp", "c!!!!!!!!!! Warning !!!!!!!!!! Specified BSP level unreachable.", -1, -1},
        {"gamma 0.8", nullptr, -1, -1},
    };
    // Each case gets a fresh console. A '\r' is added to enter the last typed line, and
    // run_requested must stay 0 even for "  run".
    for (const CommandCase &c : cases) {
        SetUp();
        std::string script = c.typed;
        script += '\r';
        start(script);
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(line(console_line), "d>_");
        // When a command prints nothing, the line above the prompt is the typed line itself after
        // "d>".
        EXPECT_EQ(reply(), c.reply ? std::string(c.reply) : "d>" + std::string(c.typed));
        EXPECT_EQ(Settings.run_requested, 0);
        if (c.driver >= 0) {
            EXPECT_EQ(Settings.driver, c.driver);
            EXPECT_EQ(Settings.mode, c.mode);
            EXPECT_EQ(Settings.screen_width, mode_table[c.mode].width);
            EXPECT_EQ(Settings.screen_height, mode_table[c.mode].height);
        }
    }
}

TEST_F(Console, SwitchesToggleAndSayTheirNewState)
{
    // Typing a switch's name again flips it back, and each reply states the new state. For
    // example, noclip sets the flag to 1 and says "Clip OFF".
    const struct {
        const char *typed;
        int *flag;
        const char *first, *second;
    } cases[] = {
        {"noclip", &Settings.noclip, "cClip OFF", "cClip ON"},
        {"clear", &Settings.buffer_clear, "cClear ON", "cClear OFF"},
        {"nolight", &Settings.nolight, "cLighting OFF", "cLighting ON"},
    };
    for (const auto &c : cases) {
        SetUp();
        SCOPED_TRACE(c.typed);
        start(std::string(c.typed) + "\r");
        EXPECT_EQ(*c.flag, 1);
        EXPECT_EQ(reply(), c.first);
        // more continues the same console, so this second command sees the flag the first one set.
        more(std::string(c.typed) + "\r");
        EXPECT_EQ(*c.flag, 0);
        EXPECT_EQ(reply(), c.second);
    }
}

TEST_F(Console, GammaAndLevelArguments)
{
    // A number is taken without a word; a word that is not a number leaves
    // the gamma as it was and gets the reply of any word the console cannot use.
    const struct {
        const char *typed;
        float gamma;
        const char *reply; // null: no message
    } gammas[] = {{"gamma 0.8", 0.8f, nullptr},       {"gamma", 1.0f, nullptr},
                  {"gamma   1.5e0x", 1.5f, nullptr}, {"gamma abc", 1.0f, "cUnknown command"},
                  {"gamma .", 1.0f, "cUnknown command"}, {"gamma -", 1.0f, "cUnknown command"},
                  {"GAMMA 2", 2.0f, nullptr}};
    for (const auto &g : gammas) {
        SetUp();
        start(std::string(g.typed) + "\r");
        EXPECT_EQ(Settings.gamma, g.gamma) << g.typed;
        EXPECT_EQ(reply(), g.reply ? std::string(g.reply) : "d>" + std::string(g.typed)) << g.typed;
    }
    // parse_gamma skips leading blanks, and on failure it leaves the output as it was (0.25 here).
    float gamma = 0;
    EXPECT_TRUE(parse_gamma(" 0.25", &gamma));
    EXPECT_EQ(gamma, 0.25f);
    EXPECT_FALSE(parse_gamma("x1", &gamma));
    EXPECT_EQ(gamma, 0.25f);

    SetUp();
    // The archive holds `level_0.bsp`, so the lookup ignores letter case while the name is stored
    // as typed.
    start("map level_0.BSP\r");
    EXPECT_STREQ(Settings.level_name, "level_0.BSP"); // kept as typed, found all the same
    EXPECT_EQ(reply(), "d>map level_0.BSP");
    more("map Nowhere.bsp\r");
    EXPECT_STREQ(Settings.level_name, "Nowhere.bsp");
    EXPECT_EQ(reply(), "c!!!!!!!!!! Warning !!!!!!!!!! Specified BSP level unreachable.");
    // `map` with no name leaves the level name as it was.
    more("map\r");
    EXPECT_STREQ(Settings.level_name, "Nowhere.bsp");
}

TEST_F(Console, RunExitAndClosingEndTheConsole)
{
    // Run ends the console with 1, destroys the window and leaves no typed input queued.
    EXPECT_EQ(start("Run\r"), 1);
    EXPECT_EQ(Settings.run_requested, 1);
    EXPECT_TRUE(headless_console_destroyed());
    EXPECT_EQ(headless_console_queued(), 0);

    // exit and quit end with 0 and code 0, unlike running out of input, which leaves the starved
    // code.
    for (const char *word : {"exit\r", "QUIT\r"}) {
        SetUp();
        EXPECT_EQ(start(word), 0);
        EXPECT_EQ(code, 0) << word;
        EXPECT_EQ(Settings.run_requested, 0);
    }

    SetUp();
    // Closing the window ends the console the same way as exit.
    headless_console_close();
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(code, 0);

    SetUp();
    // The Run menu item is handled before any typed key, so all 18 characters are still queued
    // when the console returns 1.
    headless_console_menu(CONSOLE_ID_RUN);
    headless_console_type("this is never read");
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(headless_console_queued(), int(std::strlen("this is never read")));
}

TEST_F(Console, MenuItemsReportOnANewLine)
{
    // Each menu item leaves the prompt line and reports on its own line. The eighth mode item
    // shows as 800x600 under Glide, No sound turns sound off, and Help asks for the help document
    // once.
    headless_console_menu(CONSOLE_ID_GLIDE);
    headless_console_menu(CONSOLE_ID_MODE_FIRST + 7);
    headless_console_menu(CONSOLE_ID_NO_SOUND);
    headless_console_menu(CONSOLE_ID_HELP);
    start();
    EXPECT_EQ(line(4), "d>");
    EXPECT_EQ(line(5), "cCurrent system settings: Glide 640x480, DirectSound.");
    EXPECT_EQ(line(7), "cCurrent system settings: Glide 800x600, DirectSound.");
    EXPECT_EQ(line(9), "cCurrent system settings: Glide 800x600, no sound.");
    EXPECT_EQ(line(10), "d>_");
    EXPECT_EQ(Settings.sound, 0);
    ASSERT_EQ(headless_console_help_requests().size(), 1u);
    EXPECT_EQ(headless_console_help_requests()[0], "quintavel.hlp");

    SetUp();
    headless_console_menu(CONSOLE_ID_ABOUT);
    start("about\r");
    EXPECT_EQ(console_text[5][0], 'h');
    EXPECT_EQ(line(7).substr(0, 18), "hProgram built on ");
    EXPECT_EQ(line(8), "d>about");
    EXPECT_EQ(console_text[9][0], 'h');
    EXPECT_EQ(line(12), "d>_");
}

// The banner's credit line and the about text's say where the loaded
// archive's content came from, as its "content origin.txt" states; anything
// else in that member, or none, credits the archive itself.
TEST_F(Console, CreditLinesSayWhereTheArchiveCameFrom)
{
    // Only the exact, lower-case words "generated" or "imported", at the start of the member,
    // choose a credit. They may be followed by a newline or by ';' or ':' and more text; anything
    // else, an empty member or no member gives the archive's own credit.
    const std::string generated = "Graphics and sounds generated by Quintavel's own tools.";
    const std::string imported = "Graphics and sounds partly from your own files, the rest generated by Quintavel.";
    const std::string unknown = "Graphics and sounds from resource.pak, as its makers supplied them.";
    const struct {
        const char *stated; // null: no member
        const std::string &credit;
    } cases[] = {
        {nullptr, unknown},
        {"generated\n", generated},
        {"generated", generated},
        {"generated; from your own files: A LEVEL\n", generated},
        {"imported: PALETTE, SOUNDS\n", imported},
        {"generatedX\n", unknown},
        {"Generated\n", unknown},
        {"", unknown},
        {"\xff\xfe\x00", unknown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stated ? c.stated : "(none)");
        SetUp();
        std::vector<PakMember> members = members_named({"level_0.bsp", "game palette.pal"});
        if (c.stated)
            members.push_back({"content origin.txt", std::vector<uint8_t>(c.stated, c.stated + std::strlen(c.stated))});
        ASSERT_EQ(install_pak(members), 0);
        start("about\r");
        EXPECT_EQ(line(1), "c" + c.credit);
        EXPECT_EQ(line(6), "h" + c.credit);
    }
    // A member too large to be a statement of origin is not read.
    SetUp();
    // The member starts with "generated" but is 5000 bytes long, so its contents are not used.
    std::vector<uint8_t> large(5000, ' ');
    std::memcpy(large.data(), "generated", 9);
    ASSERT_EQ(install_pak({{"level_0.bsp", {0}}, {"content origin.txt", large}}), 0);
    start();
    EXPECT_EQ(line(1), "c" + unknown);
    // Nor is a word that a NUL byte follows.
    SetUp();
    // Ten bytes: the word followed by a NUL, which does not count as a proper ending for it.
    const std::string with_nul("generated\0", 10);
    ASSERT_EQ(install_pak({{"level_0.bsp", {0}}, {"content origin.txt", {with_nul.begin(), with_nul.end()}}}), 0);
    start();
    EXPECT_EQ(line(1), "c" + unknown);
}

TEST_F(Console, HelpCommandsOpenTheHelpDocument)
{
    // Both `help` and `WinHelp` ask for the same help document.
    start("help\rWinHelp\r");
    EXPECT_EQ(headless_console_help_requests(), (std::vector<std::string>{"quintavel.hlp", "quintavel.hlp"}));
}

// Names member0 to member(n-1); even numbers end in .wav and odd ones in .bsp, and the listing
// gives them different colour codes ('c' and 'h').
std::vector<std::string> numbered(int n)
{
    std::vector<std::string> names;
    for (int i = 0; i < n; i++)
        names.push_back("member" + std::to_string(i) + (i % 2 ? ".bsp" : ".wav"));
    return names;
}

TEST_F(Console, ListingOf14FitsOnePage)
{
    // Fourteen entries plus the prompt fill all 15 shown lines, and no page break is needed.
    ASSERT_EQ(install_pak(members_named(numbered(14))), 0);
    start("dir\r");
    EXPECT_EQ(listing_active, 0);
    // The typed line scrolled off; the 14 entries and the prompt fill the screen.
    EXPECT_EQ(line(0), "cmember0.wav [3 bytes]");
    EXPECT_EQ(line(1), "hmember1.bsp [3 bytes]");
    EXPECT_EQ(line(13), "hmember13.bsp [3 bytes]");
    EXPECT_EQ(line(14), "d>_");
    EXPECT_EQ(console_column, 2);
}

TEST_F(Console, ListingOf15PagesOnAKey)
{
    // With 15 entries the listing stops after member13 and waits. Column 29 follows the 28
    // characters of "Press any key to continue..." plus the colour code.
    ASSERT_EQ(install_pak(members_named(numbered(15))), 0);
    headless_console_type("pak\r");
    // Queued before start, this menu item reaches the console while the page waits, so the driver
    // stays software.
    headless_console_menu(CONSOLE_ID_GLIDE); // ignored while the page waits ...
    start();
    EXPECT_EQ(listing_active, 1);
    EXPECT_EQ(line(13), "hmember13.bsp [3 bytes]");
    EXPECT_EQ(line(14), "gPress any key to continue..._");
    EXPECT_EQ(console_column, 29);
    EXPECT_EQ(Settings.driver, DRIVER_SOFTWARE);

    headless_console_menu(CONSOLE_ID_GLIDE); // ... and now too
    // The key is typed over the waiting '_', and the screen scrolls up two lines to show the last
    // entry and a new prompt.
    more("x");
    EXPECT_EQ(Settings.driver, DRIVER_SOFTWARE);
    EXPECT_EQ(listing_active, 0);
    EXPECT_EQ(line(12), "gPress any key to continue...x"); // the key was typed over the '_'
    EXPECT_EQ(line(13), "cmember14.wav [3 bytes]");
    EXPECT_EQ(line(14), "d>_");

    // Exit is honoured while a page waits.
    SetUp();
    ASSERT_EQ(install_pak(members_named(numbered(15))), 0);
    headless_console_type("dir\r");
    // The Exit menu item ends the console even while a page waits, with 0 and code 0.
    headless_console_menu(CONSOLE_ID_EXIT);
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(code, 0);
}

TEST_F(Console, ListingCutsLongNamesToTheLine)
{
    // 255 characters, with ".bsp" written at 250 to 253 and one 'n' after it. The listing cuts it
    // to the first 99 characters.
    std::string longest(255, 'n');
    longest.replace(250, 4, ".bsp");
    std::string level_late(95, 'a');
    level_late += ".bsp"; // the extension falls beyond the 99 characters shown
    ASSERT_EQ(install_pak(members_named({longest, level_late, "x.bsp"})), 0);
    start("dir\r");
    // A string on the left: `"c" + temporary` inserts into the temporary, which
    // GCC 12 at -O3 wrongly reports as an overlapping copy (-Wrestrict).
    EXPECT_EQ(line(5), std::string("c") + longest.substr(0, 99));
    // This 99-character name fills the line exactly, leaving no room for the size. It is shown
    // with 'c', whereas x.bsp gets 'h' and its size.
    EXPECT_EQ(line(6), "c" + level_late);
    EXPECT_EQ(line(7), "hx.bsp [3 bytes]");
    EXPECT_EQ(line(8), "d>_");
    // Nothing past column 99 was touched.
    for (int i = 0; i < CONSOLE_LINES; i++)
        for (int c = CONSOLE_USED; c < CONSOLE_WIDTH; c++)
            ASSERT_EQ(console_text[i][c], ' ') << i << "," << c;
}

TEST_F(Console, MemoryReportPrintsSevenLinesWithFull64BitValues)
{
    start("mem\r");
    EXPECT_EQ(console_line, 12);
    const char *starts[] = {"cMemory in use: ", "cPhysical memory: ", "cFree physical memory: ", "cPaging file: ",
                            "cFree paging file: ", "cUser address space: ", "cFree user space: "};
    for (int i = 0; i < 7; i++) {
        std::string l = line(5 + i);
        ASSERT_EQ(l.rfind(starts[i], 0), 0u) << l;
        // Each figure has a nonzero digit and no minus sign.
        EXPECT_NE(l.find_first_of("123456789"), std::string::npos) << l; // real figures, none negative
        EXPECT_EQ(l.find('-'), std::string::npos) << l;
    }

    console_reset();
    MemoryStatus big{47, 3221225472ull, 2147483648ull, 6442450944ull, 4294967296ull, 140737488351232ull,
                     140000000000000ull};
    memory_report(big);
    EXPECT_EQ(line(0), "cMemory in use: 47%");
    EXPECT_EQ(line(1), "cPhysical memory: 3221225472 bytes");
    EXPECT_EQ(line(2), "cFree physical memory: 2147483648 bytes");
    EXPECT_EQ(line(3), "cPaging file: 6442450944 bytes");
    EXPECT_EQ(line(4), "cFree paging file: 4294967296 bytes");
    EXPECT_EQ(line(5), "cUser address space: 140737488351232 bytes");
    EXPECT_EQ(line(6), "cFree user space: 140000000000000 bytes");
}

TEST(MemoryStatus, ParsesProcTexts)
{
    // Traced: physical free uses MemAvailable rather than MemFree. Load = (4000000 - 1000000) /
    // 4000000 = 75%. Paging totals add swap to memory: 4000000 + 2000000 kB, and 1000000 + 2000000
    // kB free. Free virtual is the given total less VmSize: 2^40 - 1024 * 1024.
    const char *meminfo = "MemTotal:        4000000 kB\n"
                          "MemFree:          100000 kB\n"
                          "MemAvailable:    1000000 kB\n"
                          "SwapTotal:       2000000 kB\n"
                          "SwapFree:        2000000 kB\n";
    MemoryStatus s{};
    memory_status_parse(meminfo, "Name:\tx\nVmSize:\t  1024 kB\n", 1ull << 40, &s);
    EXPECT_EQ(s.total_physical, 4000000ull * 1024);
    EXPECT_EQ(s.free_physical, 1000000ull * 1024);
    EXPECT_EQ(s.load_percent, 75u);
    EXPECT_EQ(s.total_paging, 6000000ull * 1024);
    EXPECT_EQ(s.free_paging, 3000000ull * 1024);
    EXPECT_EQ(s.total_virtual, 1ull << 40);
    EXPECT_EQ(s.free_virtual, (1ull << 40) - 1024 * 1024);

    // Garbage and truncation give zeros, never a fault.
    memory_status_parse("MemTotal: 99999999999999999999999 kB\nMemAvail", "VmSize", 10, &s);
    EXPECT_EQ(s.total_physical, 0u);
    EXPECT_EQ(s.load_percent, 0u);
    EXPECT_EQ(s.free_virtual, 10u);
}

TEST_F(Console, MissingArchiveIsFatalBeforeAnyWindow)
{
    // With no archive the process exits with status 1 and this message on stderr, which
    // EXPECT_EXIT checks in a child process.
    pak_set_path("/nonexistent/resource.pak");
    EXPECT_EXIT(
        {
            int c;
            console_phase(&c);
        },
        ::testing::ExitedWithCode(1), "Unable to read RESOURCE.PAK header!");
}

TEST_F(Console, NoConsoleWindowEndsQuietly)
{
    // If the window cannot be created, the console ends with 0 and code 0.
    headless_console_fail_create(true);
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(code, 0);
}

} // namespace
