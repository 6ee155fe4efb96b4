// The document's file form (the framework's archive string) and File New,
// Open and Save through the running window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/con.h"
#include "ui/ale_doc.h"
#include "ui/ale_view.h"
#include "ui/app.h"
#include "ui/main_frame.h"
#include "ui/ui_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes prefix_of(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

TEST(ArchiveString, LengthPrefixTakesOneThreeOrSevenBytes) {
    struct Case {
        std::size_t length;
        Bytes prefix;
    };
    const Case cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {300, {0xFF, 0x2C, 0x01}},  // 300 = 0x012C
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},  // 0xFFFF marker, 32-bit length
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},   // 70000 = 0x00011170
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, 'x');
        Bytes out = archive_write_string(text);
        ASSERT_EQ(out.size(), c.prefix.size() + c.length);
        EXPECT_EQ(prefix_of(out, c.prefix.size()), c.prefix);
        std::string back;
        std::string error;
        ASSERT_TRUE(archive_read_string(out, &back, &error)) << error;
        EXPECT_EQ(back, text);
    }
}

TEST(ArchiveString, ReadsTheSixteenBitCharacterForm) {
    Bytes in = {0xFF, 0xFE, 0xFF,                     // wide marker
                0x03,                                 // three characters
                'A',  0x00, 0xE9, 0x00, 0x20, 0x04};  // "A", e-acute, a Cyrillic letter
    std::string text;
    std::string error;
    ASSERT_TRUE(archive_read_string(in, &text, &error)) << error;
    EXPECT_EQ(text, std::string("A\xE9?"));
}

TEST(ArchiveString, ShortOrOversizedLengthsAreErrors) {
    const Bytes cases[] = {
        {},                                               // nothing at all
        {0x05, 'a', 'b'},                                 // 5 announced, 2 there
        {0xFF, 0x2C},                                     // 16-bit length cut
        {0xFF, 0xFF, 0xFF, 0x00, 0x00},                   // 32-bit length cut
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},  // 4 GB announced
        {0xFF, 0xFE, 0xFF, 0x02, 'a', 0x00, 'b'},         // 2 wide characters, 3 bytes
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF},             // a second wide marker
    };
    for (const Bytes& in : cases) {
        std::string text = "kept";
        std::string error;
        EXPECT_FALSE(archive_read_string(in, &text, &error)) << in.size();
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(text, "kept");
    }
}

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* argv[] = {"hfstation"};
        ASSERT_TRUE(app_.InitInstance(1, argv)) << app_.last_error();
        QApplication::processEvents();
    }
    std::string log_pane() const { return app_.main_frame()->log_view()->control()->toPlainText().toStdString(); }

    ScopedWorkDir dir_;
    CAleControllerApp app_;
};

TEST_F(DocumentTest, SaveWritesTheLogTextAloneAndOpenBringsItBack) {
    con_clear_screen();
    std::string line(300 - 1, 'L');
    con_print("%s\n", line.c_str());
    con_message("not saved\n");
    ASSERT_TRUE(app_.SaveDocumentFile("day.log"));
    std::string file = ui_read_file("day.log");
    ASSERT_EQ(file.size(), 3u + 300u);
    EXPECT_EQ(file.substr(0, 3), std::string("\xFF\x2C\x01", 3));
    EXPECT_EQ(file.substr(3), line + "\n");
    EXPECT_EQ(app_.recent_files().front().toStdString(), std::filesystem::absolute("day.log").string());

    con_clear_screen();
    con_print("something else\n");
    ASSERT_TRUE(app_.OpenDocumentFile("day.log"));
    EXPECT_EQ(con_log_text(), line + "\n");
    ASSERT_TRUE(ui_wait_for([&] { return log_pane() == line + "\n"; }));
}

TEST_F(DocumentTest, ABrokenFileKeepsTheOpenDocumentAndSaysWhy) {
    con_clear_screen();
    con_print("the current log\n");
    {
        std::ofstream out("broken.log", std::ios::binary);
        out << '\xFF' << '\x10' << '\x00' << "short";  // 16 announced, 5 there
    }
    EXPECT_FALSE(app_.OpenDocumentFile("broken.log"));
    EXPECT_EQ(con_log_text(), "the current log\n");
    auto* box = app_.main_frame()->findChild<QMessageBox*>("documentError");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_NE(box->text().toStdString().find("broken.log"), std::string::npos);
}

TEST_F(DocumentTest, LongTextsSurviveTheRoundTrip) {
    con_clear_screen();
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "[00:00:00][CHN 00][line " + std::to_string(i) + "]\n";
    ASSERT_GT(text.size(), 0xFFFEu);
    {
        Bytes bytes = archive_write_string(text);
        std::ofstream out("long.log", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_TRUE(app_.OpenDocumentFile("long.log"));
    EXPECT_EQ(con_log_text(), text);
}

TEST_F(DocumentTest, NewEmptiesBothPanes) {
    con_print("a line\n");
    con_message("a message\n");
    app_.main_frame()->command(ID_FILE_NEW)->trigger();
    EXPECT_EQ(con_log_text(), "");
    EXPECT_EQ(con_message_text(), "");
    ASSERT_TRUE(ui_wait_for([&] { return log_pane().empty(); }));
}

}  // namespace
