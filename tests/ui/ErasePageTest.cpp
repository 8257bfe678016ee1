// The erase-pages dialog driven through its real widgets, headless.

#include "FrameErasePage.h"

#include "FormModalDlg.h"
#include "ScriptedUi.h"
#include "core/DialogTestDriver.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

// Checks the erase-pages page both as a bare widget and inside the modal dialog that
// ShowErasePages opens. Init takes pointers to the caller's two page bytes with the page size and
// page count; the boxes then hold the choice, and the caller's bytes change when OK is clicked. In
// the modal cases a scripted callback turns the boxes and ends the dialog, and the result and
// bytes are compared once the call has returned.
class ErasePageTest : public ::testing::Test {
protected:
    // Widgets released with deleteLater wait for an event loop that a test does not run; sending
    // the deferred deletes here ends them before the next test starts.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(ErasePageTest, AddressLabelsShowEachPageStartInUpperCaseHex)
{
    // An address is page times page size, padded to at least four hex digits: 3 * 1024 = 3072
    // gives 0x0C00, while 255 * 2048 = 522240 needs five digits and gives 0x7F800.
    struct {
        int PageSize;
        int Page;
        const char* Address;
    } const cases[] = {
        {1024, 0, "0x0000"}, {1024, 3, "0x0C00"},  {1024, 62, "0xF800"},  {1024, 255, "0x3FC00"},
        {2048, 0, "0x0000"}, {2048, 3, "0x1800"},  {2048, 31, "0xF800"},  {2048, 255, "0x7F800"},
    };
    for (const auto& c : cases) {
        quint8 first = 0, last = 0;
        TfraErasePage f;
        // With 512 pages the boxes reach 255; a smaller flash would clamp the last cases of the
        // table.
        ASSERT_TRUE(f.Init(&first, &last, c.PageSize, 512));
        f.speFirstPage->setValue(c.Page);
        f.speLastPage->setValue(c.Page);
        EXPECT_EQ(f.lblFirstAddress->text(), QLatin1String(c.Address)) << c.PageSize << " page " << c.Page;
        EXPECT_EQ(f.lblLastAddress->text(), QLatin1String(c.Address)) << c.PageSize << " page " << c.Page;
    }
    // Init fills the labels from the caller's pages.
    quint8 first = 2, last = 5;
    TfraErasePage f;
    ASSERT_TRUE(f.Init(&first, &last, 2048, 32));
    EXPECT_EQ(f.speFirstPage->value(), 2);
    EXPECT_EQ(f.speLastPage->value(), 5);
    EXPECT_EQ(f.lblFirstAddress->text(), QStringLiteral("0x1000"));
    EXPECT_EQ(f.lblLastAddress->text(), QStringLiteral("0x2800"));
}

// The caller's pages change on OK only: Abort and the window's close control
// keep them, however the boxes were turned.
TEST_F(ErasePageTest, OnlyOkHandsThePagesToTheCaller)
{
    struct {
        const char* Name;
        std::function<void(QWidget*)> End;
        int Result;
        quint8 First, Last;
    } const cases[] = {
        {"OK", [](QWidget* m) { ClickButton(m, QStringLiteral("OK")); }, mrOk, 5, 9},
        {"Abort", [](QWidget* m) { ClickButton(m, QStringLiteral("Abort")); }, mrCancel, 2, 4},
        {"close control", [](QWidget* m) { m->close(); }, mrCancel, 2, 4},
    };
    for (const auto& c : cases) {
        quint8 first = 2, last = 4;
        QString caption;
        QStringList texts;
        // Set up before ShowErasePages, which blocks until the dialog ends. Caption and texts are
        // copied out because they are compared after the dialog has closed.
        OnNextModal([&](QWidget* modal) {
            auto* f = modal->findChild<TfraErasePage*>();
            ASSERT_NE(f, nullptr);
            caption = modal->windowTitle();
            texts = {f->lblFirstPage->text(), f->lblLastPage->text(), f->btnOK->text(), f->btnAbort->text(),
                     f->bntSaveScreenshot->text()};
            f->speFirstPage->setValue(5);
            f->speLastPage->setValue(9);
            c.End(modal);
        });
        EXPECT_EQ(ShowErasePages(nullptr, first, last, 1024, 64), c.Result) << c.Name;
        EXPECT_EQ(first, c.First) << c.Name;
        EXPECT_EQ(last, c.Last) << c.Name;
        EXPECT_EQ(caption, QStringLiteral("Erase Pages"));
        EXPECT_EQ(texts, (QStringList{"First Page", "Last Page", "OK", "Abort", "<"}));
    }
}

// The boxes stay within the flash and within a byte: a page number never wraps.
TEST_F(ErasePageTest, TheBoxesStayWithinTheFlashAndABytesRange)
{
    // The highest page is the smaller of PageCount - 1 and 255, so 1024 pages still end at 255.
    struct {
        int PageCount;
        int Max;
    } const cases[] = {{1, 0}, {32, 31}, {64, 63}, {256, 255}, {1024, 255}};
    for (const auto& c : cases) {
        // Start values beyond a small flash are clamped by Init: with 32 pages, 200 and 255 both
        // become 31, and OK hands back 31.
        quint8 first = 200, last = 255;
        TfraErasePage f;
        ASSERT_TRUE(f.Init(&first, &last, 1024, c.PageCount));
        EXPECT_EQ(f.speFirstPage->minimum(), 0);
        EXPECT_EQ(f.speLastPage->maximum(), c.Max) << c.PageCount;
        EXPECT_EQ(f.speFirstPage->value(), std::min(200, c.Max)) << c.PageCount;
        // Cut to a byte, 300 would become 44; the box has to stop at its maximum instead.
        f.speLastPage->setValue(300);
        EXPECT_EQ(f.speLastPage->value(), c.Max) << c.PageCount;
        f.btnOK->click();
        EXPECT_EQ(first, std::min(200, c.Max)) << c.PageCount;
        EXPECT_EQ(last, c.Max) << c.PageCount;
    }
    // Without a page size or pages there is nothing to choose: no dialog.
    bool shown = false;
    // An unexpected dialog would block the test for good. Its own event loop would let this timer
    // fire, which records the dialog and closes it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            shown = true;
            m->close();
        }
    });
    guard.start(2000);
    quint8 first = 1, last = 2;
    EXPECT_EQ(ShowErasePages(nullptr, first, last, 0, 64), int(mrNone));
    EXPECT_EQ(ShowErasePages(nullptr, first, last, 1024, 0), int(mrNone));
    EXPECT_FALSE(shown);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
}

} // namespace
