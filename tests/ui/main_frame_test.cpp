// The main frame: layout, the dialog-bar commands, copy, clear screen and
// the tone display, with the real widgets offscreen.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/mmi.h"
#include "core/con.h"
#include "core/db.h"
#include "ui/ale_view.h"
#include "ui/app.h"
#include "ui/dialog_bar.h"
#include "ui/main_frame.h"
#include "ui/picture_check.h"
#include "ui/tone_display.h"
#include "ui/ui_test_support.h"

namespace {

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* argv[] = {"hfstation"};
        ASSERT_TRUE(app_.InitInstance(1, argv)) << app_.last_error();
        frame_ = app_.main_frame();
        bar_ = frame_->dialog_bar();
        frame_->resize(1280, 720);
        QApplication::processEvents();
    }
    std::string log_pane() const { return frame_->log_view()->control()->toPlainText().toStdString(); }
    // The newest log line without its time and channel fields
    // ("[hh:mm:ss][CHN 00][" or "[hh:mm:ss][FRQ 00000000][").
    std::string newest_line() {
        QApplication::processEvents();
        ui_wait_for([&] { return log_pane().size() > 19; });
        std::string text = log_pane();
        std::string line = text.substr(0, text.find('\n'));
        std::size_t fields = line.find("][", 10);
        return fields == std::string::npos ? line : line.substr(fields + 2);
    }

    ScopedWorkDir dir_;
    CAleControllerApp app_;
    CMainFrame* frame_ = nullptr;
    CDialogBar* bar_ = nullptr;
};

TEST_F(FrameTest, ScreenshotShowsTheBarsAndPanesInTheirPlaces) {
    con_print("[%s][%s][a line of the event log]\n", con_time_text().c_str(),
              con_channel_text(db_current_channel()).c_str());
    con_message("A received message in the data pane\n");
    ASSERT_TRUE(ui_wait_for([&] { return frame_->data_view()->control()->toPlainText().startsWith("A received"); }));
    QApplication::processEvents();
    QImage shot = frame_->grab().toImage();
    // Kept in the build folder as the test's artifact.
    std::string file = dir_.original() + "/hfstation-main-window.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(file)));
    // The picture has the screen's pixels: twice the window's at a scale of 2.
    const qreal dpr = shot.devicePixelRatio();
    ASSERT_EQ(qRound(shot.width() / dpr), frame_->width());
    auto px = [dpr](QPoint p) { return QPoint(qRound(p.x() * dpr), qRound(p.y() * dpr)); };

    // From the top down: menu bar, dialog bar, toolbar, data pane, log pane, status bar.
    auto top_of = [&](QWidget* w) { return w->mapTo(frame_, QPoint(0, 0)).y(); };
    int menu = top_of(frame_->menuBar());
    int dialog = top_of(bar_);
    int tools = top_of(frame_->tool_bar());
    int data = top_of(frame_->data_view());
    int log = top_of(frame_->log_view());
    int status = top_of(frame_->statusBar());
    EXPECT_LT(menu, dialog);
    EXPECT_LT(dialog, tools);
    EXPECT_LT(tools, data);
    EXPECT_LT(data, log);
    EXPECT_LT(log, status);
    EXPECT_EQ(frame_->data_view()->height(), 100);
    EXPECT_GT(frame_->log_view()->height(), 100);

    // The tone display's area is cleared to the window colour and framed,
    // and the toolbar's first button shows its face.
    QWidget* display = bar_->tone_display();
    QPoint centre = display->mapTo(frame_, display->rect().center());
    EXPECT_EQ(shot.pixelColor(px(centre)), display->palette().window().color());
    // Pixels of text: the data pane shows dark text on its base colour somewhere in its first line.
    const QPoint data_at = px(frame_->data_view()->mapTo(frame_, QPoint(0, 0)));
    int dark = 0;
    for (int y = data_at.y(); y < data_at.y() + qRound(30 * dpr); ++y)
        for (int x = data_at.x(); x < data_at.x() + qRound(300 * dpr); ++x)
            dark += shot.pixelColor(x, y).lightness() < 100;
    EXPECT_GT(dark, 50);
}

// The window fits a 1024x768 screen, at that size and at its default size
// every status pane and dialog-bar text is readable (its text has room),
// and the first pane shows the channel or frequency with its mode.
TEST_F(FrameTest, FitsA1024x768ScreenWithEveryPaneReadable) {
    // 1024x768 at a scale of 1, 1920x1080 at a scale of 2.
    const QSize screen = ui_picture_screen();
    const QSize least = frame_->minimumSizeHint().expandedTo(frame_->minimumSize());
    EXPECT_LE(least.width(), screen.width());
    EXPECT_LE(least.height(), screen.height() - 68) << "room for a title bar and a panel";
    ChannelRecord ch{};
    ch.rx_freq = ch.tx_freq = 14109000;
    ch.rx_mode = ch.tx_mode = 1;
    ch.groups = 1;
    ch.permission = kPermTxRx;
    ASSERT_NE(db_put_channel(&ch, 1), nullptr);
    db_select_channel(1);
    // A report in the log: it reads top to bottom under the newer lines.
    {
        char line[] = "OPTIONS";
        mmi_execute_line(line);
        char channels[] = "CHANNELS";
        mmi_execute_line(channels);
    }
    const char* shots = std::getenv("DLG_SHOT_DIR");
    for (int freq_display : {0, 1}) {
        db_config()->freq_display = freq_display;
        con_update_status();
        for (QSize size : {screen, frame_->sizeHint().boundedTo(screen)}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " display " +
                         std::to_string(freq_display));
            frame_->resize(size);
            QApplication::processEvents();
            ASSERT_TRUE(ui_wait_for([&] {
                return frame_->status_pane(0)->text().contains(freq_display ? "FRQ 14109000" : "CHN 01");
            })) << frame_->status_pane(0)->text().toStdString();
            EXPECT_LE(frame_->width(), screen.width()) << "the window is wider than the screen";
            EXPECT_LE(frame_->height(), screen.height());
            for (int i = 0; i < kStatusPanes; ++i) {
                QLabel* pane = frame_->status_pane(i);
                QString text = pane->text();  // a leading blank takes room, trailing ones do not
                while (text.endsWith(' ')) text.chop(1);
                if (text.isEmpty() || !pane->isVisible()) continue;
                const int need = pane->fontMetrics().horizontalAdvance(text);
                EXPECT_LE(need, pane->contentsRect().width())
                    << "pane " << i << " \"" << text.toStdString() << "\" is cut";
            }
            const auto faults = ui_picture_faults(bar_, false, screen);
            EXPECT_TRUE(faults.empty()) << ui_picture_join(faults);
            // The status bar's panes, the keyboard indicators too, lie in
            // the bar with room for their texts.
            const auto status_faults = ui_picture_faults(frame_->statusBar(), false, screen);
            EXPECT_TRUE(status_faults.empty()) << ui_picture_join(status_faults);
            const std::string log = frame_->log_view()->control()->toPlainText().toStdString();
            EXPECT_LT(log.find("VERSION       1.02"), log.find("RADIO TYPE")) << "the report reads top down";
            if (shots && freq_display == 1) {
                const bool full = size == screen;
                // Named by the screen's own pixels: 1024x768, or 1920x1080 at a scale of 2.
                const QSize pixels = screen * frame_->devicePixelRatioF();
                const QString name = QString("%1x%2").arg(pixels.width()).arg(pixels.height());
                frame_->grab().save(QString("%1/main-window-%2.png").arg(shots, full ? name : QString("default")));
                if (full) frame_->log_view()->grab().save(QString("%1/log-report.png").arg(shots));
            }
        }
    }
}

TEST_F(FrameTest, StatusBarHasEighteenTextPanesAndTheThreeIndicators) {
    for (int i = 0; i < kStatusPanes; ++i) ASSERT_NE(frame_->status_pane(i), nullptr) << i;
    // In order from left to right.
    for (int i = 1; i < kStatusPanes; ++i) {
        EXPECT_LT(frame_->status_pane(i - 1)->x(), frame_->status_pane(i)->x()) << i;
    }
    EXPECT_FALSE(frame_->status_pane(18)->isEnabled());
}

TEST_F(FrameTest, SwitchButtonsShowTheStoredSettingAndToggleIt) {
    struct Case {
        QPushButton* button;
        std::int32_t* field;
        const char* enabled;
        const char* disabled;
    };
    StationConfig* c = db_config();
    const Case cases[] = {
        {bar_->aqc_ale(), &c->aqc_mode, "OPTIONS: AQC MODE ENABLED]", "OPTIONS: AQC MODE DISABLED]"},
        {bar_->sounding(), &c->sounding, "OPTIONS: SOUNDING MODE ENABLED]", "OPTIONS: SOUNDING MODE DISABLED]"},
        {bar_->linked_twx(), &c->linked_twx, "OPTIONS: LINKED TWX ENABLED]", "OPTIONS: LINKED TWX DISABLED]"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.enabled);
        EXPECT_EQ(k.button->isChecked(), *k.field == 1);
        int before = *k.field;
        k.button->click();
        EXPECT_EQ(*k.field, before == 1 ? 0 : 1);
        EXPECT_EQ(newest_line(), before == 1 ? k.disabled : k.enabled);
        EXPECT_EQ(k.button->isChecked(), *k.field == 1);
        k.button->click();
        EXPECT_EQ(*k.field, before);
        EXPECT_EQ(newest_line(), before == 1 ? k.enabled : k.disabled);
    }
    // A value that is neither 0 nor 1 stays, without a line.
    c->aqc_mode = 5;
    std::string log = log_pane();
    bar_->aqc_ale()->click();
    QApplication::processEvents();
    EXPECT_EQ(c->aqc_mode, 5);
    EXPECT_FALSE(bar_->aqc_ale()->isChecked());
    EXPECT_EQ(log_pane(), log);
    EXPECT_FALSE(bar_->aqc_burst()->isEnabled());
}

TEST_F(FrameTest, SwitchButtonPressedAtStartWhenTheStoredSettingIsOn) {
    app_.ExitInstance();
    db_config()->aqc_mode = 1;
    db_save();
    CAleControllerApp again;
    const char* argv[] = {"hfstation"};
    ASSERT_TRUE(again.InitInstance(1, argv));
    CDialogBar* bar = again.main_frame()->dialog_bar();
    EXPECT_TRUE(bar->aqc_ale()->isChecked());
    bar->aqc_ale()->click();
    EXPECT_EQ(db_config()->aqc_mode, 0);
    EXPECT_FALSE(bar->aqc_ale()->isChecked());
}

TEST_F(FrameTest, DoubleClickInTheTwaAndSclcListsSetsTheValue) {
    struct Case {
        QListWidget* list;
        int row;
        int (*get)();
        int value;
        const char* line;
    };
    const Case cases[] = {
        {bar_->twa_list(), 0, db_get_twa, 0, "OPTIONS: TWA SET TO 0. TIMEOUT DISABLED]"},
        {bar_->twa_list(), 5, db_get_twa, 300, "OPTIONS: TWA SET TO 300.]"},
        {bar_->twa_list(), 2, db_get_twa, 120, "OPTIONS: TWA SET TO 120.]"},
        {bar_->sclc_list(), 0, db_get_sclc, 0, "OPTIONS: SCLC SET TO 0. AUTOMATIC MODE]"},
        {bar_->sclc_list(), 3, db_get_sclc, 12, "OPTIONS: SCLC SET TO 12.]"},
        {bar_->sclc_list(), 5, db_get_sclc, 20, "OPTIONS: SCLC SET TO 20.]"},
    };
    EXPECT_EQ(bar_->twa_list()->count(), 6);
    EXPECT_EQ(bar_->twa_list()->selectedItems().size(), 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        QListWidget* list = k.list;
        list->scrollToItem(list->item(k.row));
        QRect r = list->visualItemRect(list->item(k.row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
        EXPECT_EQ(k.get(), k.value);
        EXPECT_EQ(newest_line(), k.line);
    }
    // A single click only selects.
    int twa = db_get_twa();
    QListWidget* list = bar_->twa_list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(db_get_twa(), twa);
    // A double click with no row selected sets the default.
    list->clearSelection();
    frame_->OnTwaChoice();
    EXPECT_EQ(db_get_twa(), 180);
    EXPECT_EQ(newest_line(), "OPTIONS: ERROR. TWA SET TO 180 BY DEFAULT.]");
    bar_->sclc_list()->clearSelection();
    frame_->OnSclcChoice();
    EXPECT_EQ(db_get_sclc(), 4);
    EXPECT_EQ(newest_line(), "OPTIONS: ERROR. SCLC SET TO 4 BY DEFAULT.]");
}

TEST_F(FrameTest, CopyTakesTheActivePanesSelectionOrElseTheDataPanes) {
    con_print("log text\n");
    con_message("data text\n");
    ASSERT_TRUE(ui_wait_for([&] { return frame_->data_view()->control()->toPlainText().startsWith("data"); }));
    auto select_first_word = [](PaneControl* c) {
        QTextCursor cur = c->textCursor();
        cur.movePosition(QTextCursor::Start);
        cur.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
        c->setTextCursor(cur);
    };
    PaneControl* log = frame_->log_view()->control();
    PaneControl* data = frame_->data_view()->control();
    select_first_word(log);
    select_first_word(data);
    // Data pane active: the data pane's selection ends on the clipboard.
    emit data->activated();
    frame_->command(ID_EDIT_COPY)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "data");
    // Log pane active: its own selection.
    emit log->activated();
    frame_->command(ID_EDIT_COPY)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "log");
    // Ctrl+C in the focused data pane is the window's Copy.
    select_first_word(data);
    QApplication::clipboard()->clear();
    data->setFocus();
    emit data->activated();
    QTest::keyClick(data, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "data");
    // A new line drops the selection.
    con_print("newer\n");
    ASSERT_TRUE(ui_wait_for([&] { return log->toPlainText().startsWith("newer"); }));
    EXPECT_FALSE(log->textCursor().hasSelection());
}

TEST_F(FrameTest, ClearScreenEmptiesBothPanes) {
    con_print("something\n");
    con_message("else\n");
    ASSERT_TRUE(ui_wait_for([&] { return !frame_->data_view()->control()->toPlainText().isEmpty(); }));
    ASSERT_TRUE(frame_->command(ID_CLEAR_SCREEN)->isEnabled());
    frame_->command(ID_CLEAR_SCREEN)->trigger();
    ASSERT_TRUE(ui_wait_for([&] { return log_pane().empty(); }));
    EXPECT_TRUE(frame_->data_view()->control()->toPlainText().isEmpty());
    EXPECT_EQ(con_log_text(), "");
}

TEST_F(FrameTest, CommandsWithoutAHandlerAreGreyed) {
    for (int id : {int(ID_NET_MODIFY), int(ID_SCAN_STEP_BACK), int(ID_TOOL_SPARE_1), int(ID_TOOL_SPARE_2),
                   int(ID_EDIT_CUT), int(ID_EDIT_PASTE)}) {
        ASSERT_NE(frame_->command(id), nullptr) << id;
        EXPECT_FALSE(frame_->command(id)->isEnabled()) << id;
    }
    for (CommandId id :
         {ID_APP_EXIT, ID_EDIT_COPY, ID_CLEAR_SCREEN, ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_APP_ABOUT})
        EXPECT_TRUE(frame_->command(id)->isEnabled()) << id;
    EXPECT_EQ(frame_->command(32815)->toolTip().toStdString(), "Kill current Link or Outgoing Call");
}

TEST_F(FrameTest, ToolBarMenuHasDockHomeWhichIsTheCopyCommand) {
    QMenu* menu = nullptr;
    for (QAction* a : frame_->menuBar()->actions())
        if (a->text() == "Tool &Bar") menu = a->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* dock = menu->actions().front();
    EXPECT_EQ(dock->text().toStdString(), "&Dock Home");
    EXPECT_TRUE(dock->isEnabled());
    frame_->removeToolBar(frame_->tool_bar());
    frame_->addToolBar(Qt::BottomToolBarArea, frame_->tool_bar());
    dock->trigger();
    EXPECT_EQ(frame_->toolBarArea(frame_->tool_bar()), Qt::TopToolBarArea);
}

TEST_F(FrameTest, HelpAboutShowsTheAboutDialogModally) {
    std::string title;
    std::string text;
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        title = w->windowTitle().toStdString();
        for (QLabel* l : w->findChildren<QLabel*>()) text += l->text().toStdString() + "\n";
        static_cast<QDialog*>(w)->accept();
    });
    frame_->command(ID_APP_ABOUT)->trigger();
    EXPECT_EQ(title, "About VORN-ALE");
    EXPECT_NE(text.find("MIL-STD-188-141A H.F Link Establishment Controller\n"), std::string::npos);
    EXPECT_NE(text.find("MIL-STD-188-110A Serial Tone Modem\n"), std::string::npos);
    EXPECT_NE(text.find("FED-STD-1052 Appendix B  Data Link Controller\n"), std::string::npos);
}

TEST_F(FrameTest, DockHomePutsTheToolbarBackAtTheTop) {
    frame_->removeToolBar(frame_->tool_bar());
    frame_->addToolBar(Qt::LeftToolBarArea, frame_->tool_bar());
    frame_->tool_bar()->show();
    ASSERT_EQ(frame_->toolBarArea(frame_->tool_bar()), Qt::LeftToolBarArea);
    frame_->command(ID_DOCK_TOOLBAR)->trigger();
    EXPECT_EQ(frame_->toolBarArea(frame_->tool_bar()), Qt::TopToolBarArea);
    QApplication::processEvents();
    EXPECT_GT(frame_->tool_bar()->y(), bar_->y());
}

// Copying from the log and opening the Edit or Tool Bar menu ask the
// docking rule: the toolbar stays on its own row below the dialog bar with
// every button in view, the window at the width of a 1024-pixel screen.
TEST_F(FrameTest, ToolbarKeepsItsRowAfterCopyKeysAndMenus) {
    frame_->resize(1024, 700);
    frame_->show();
    QApplication::setActiveWindow(frame_);
    QApplication::processEvents();
    con_print("[%s][%s][a line to copy]\n", con_time_text().c_str(), con_channel_text(db_current_channel()).c_str());
    PaneControl* log = frame_->log_view()->control();
    ASSERT_TRUE(ui_wait_for([&] { return log->toPlainText().contains("a line to copy"); }));
    QToolBar* tools = frame_->tool_bar();
    auto check_home = [&](const std::string& after) {
        QApplication::processEvents();
        SCOPED_TRACE(after);
        EXPECT_EQ(frame_->toolBarArea(tools), Qt::TopToolBarArea);
        EXPECT_FALSE(tools->isFloating());
        EXPECT_GT(tools->y(), bar_->y() + bar_->height() / 2) << "the toolbar is on the dialog bar's row";
        for (QAction* a : tools->actions()) {
            if (a->isSeparator()) continue;
            QWidget* button = tools->widgetForAction(a);
            ASSERT_NE(button, nullptr) << a->toolTip().toStdString();
            EXPECT_TRUE(button->isVisible()) << a->toolTip().toStdString() << " is hidden behind the extension";
            EXPECT_LE(button->mapTo(frame_, QPoint(button->width(), 0)).x(), frame_->width())
                << a->toolTip().toStdString();
        }
    };
    check_home("at start");
    const struct {
        Qt::Key key;
        const char* name;
    } chords[] = {{Qt::Key_C, "Ctrl+C"}, {Qt::Key_D, "Ctrl+D"}, {Qt::Key_Insert, "Ctrl+Insert"}};
    for (const auto& chord : chords) {
        log->setFocus();
        log->selectAll();
        QApplication::clipboard()->clear();
        QTest::keyClick(log, chord.key, Qt::ControlModifier);
        if (chord.key == Qt::Key_C) {
            EXPECT_TRUE(QApplication::clipboard()->text().contains("a line to copy"));
        }
        check_home(std::string("after ") + chord.name + " in the log");
        QTest::keyClick(log, chord.key, Qt::ControlModifier);
        check_home(std::string("after ") + chord.name + " twice");
    }
    auto menu_of = [&](const char* title) {
        for (QAction* a : frame_->menuBar()->actions())
            if (a->text() == title) return a->menu();
        return static_cast<QMenu*>(nullptr);
    };
    QMenu* edit = menu_of("&Edit");
    QMenu* dock = menu_of("Tool &Bar");
    ASSERT_TRUE(edit && dock);
    // From the keyboard: Alt+E opens Edit, Right goes on to Tool Bar,
    // Escape closes it.
    log->setFocus();
    QTest::keyClick(log, Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(ui_wait_for([&] { return edit->isVisible(); })) << "Alt+E opened no Edit menu";
    check_home("with the Edit menu open");
    QTest::keyClick(edit, Qt::Key_Right);
    ASSERT_TRUE(ui_wait_for([&] { return dock->isVisible(); })) << "Right did not go on to the Tool Bar menu";
    check_home("with the Tool Bar menu open");
    QTest::keyClick(dock, Qt::Key_Escape);
    ASSERT_TRUE(ui_wait_for([&] { return !dock->isVisible(); }));
    check_home("after the menus closed");
}

TEST_F(FrameTest, ToneMessagesDrawFromTheToneSource) {
    ToneDisplayInput in;
    for (int k = 0; k < 32; ++k) in.levels[static_cast<std::size_t>(k)] = 1.0f;
    in.synchronised = true;
    frame_->set_tone_source([&] { return in; });
    bar_->tones_button()->setChecked(true);
    frame_->post(WM_ALE_TONES, 1, 0);
    ASSERT_TRUE(ui_wait_for([&] { return !bar_->tone_display()->drawing().rects.empty(); }));
    // 27 bins and the peak bar.
    EXPECT_EQ(bar_->tone_display()->drawing().rects.size(), 28u);
    QImage shot = bar_->tone_display()->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    int h = bar_->tone_display()->height();
    auto at = [&](int x, int y) { return shot.pixelColor(qRound(x * dpr), qRound(y * dpr)); };
    // Bin 6 (x 35..42) is an ALE tone bin, red while synchronised.
    EXPECT_EQ(at(38, h - 3), QColor(255, 0, 0));
    // Bin 1 is outside the ALE band: yellow.
    EXPECT_EQ(at(3, h - 3), QColor(255, 255, 0));
    // A first value other than 1 leaves the display erased.
    frame_->post(WM_ALE_TONES, 0, 0);
    ASSERT_TRUE(ui_wait_for([&] { return bar_->tone_display()->drawing().rects.empty(); }));
}

}  // namespace
