// The view's scroll bars show every state as a plain scroll bar draws it, whether the look is
// drawn afresh or shown again from the ones kept, and draw only a state not kept.

#include "editor/remembered_scroll_bar.h"
#include "tests/support/widget_test_support.h"

#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using test_support::sameImage;

struct BarState {
    int maximum;
    int pageStep;
    int value;
    QSize size;
};

// A zoom change and its way back: the states at 100 %, at a level below it, and between.
const BarState States[] = {
    {4752, 1248, 0, {1248, 14}}, {252, 1248, 126, {1248, 14}}, {4752, 1248, 2376, {1248, 14}},
    {4752, 1248, 0, {1248, 14}}, {252, 1248, 126, {1248, 14}}, {0, 300, 0, {300, 14}},
    {1000, 80, 1000, {80, 14}},
};

void show(QScrollBar& bar, const BarState& s)
{
    bar.resize(s.size);
    bar.setRange(0, s.maximum);
    bar.setPageStep(s.pageStep);
    bar.setValue(s.value);
}

TEST(RememberedScrollBar, ShowsEachStateAsAPlainBarDrawsItAndDrawsOnlyStatesNotKept)
{
    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        QWidget window;
        auto* plain = new QScrollBar(orientation, &window);
        auto* remembered = new editor::RememberedScrollBar(orientation, &window);
        window.resize(1400, 1400);
        window.show();
        int drawn = 0;
        for (std::size_t i = 0; i < std::size(States); ++i) {
            BarState s = States[i];
            if (orientation == Qt::Vertical)
                s.size.transpose();
            show(*plain, s);
            show(*remembered, s);
            const bool seen = std::any_of(States, States + i, [&](const BarState& earlier) {
                return earlier.maximum == States[i].maximum && earlier.value == States[i].value &&
                       earlier.pageStep == States[i].pageStep && earlier.size == States[i].size;
            });
            const QImage expected = plain->grab().toImage();
            const QImage actual = remembered->grab().toImage();
            EXPECT_TRUE(sameImage(expected, actual)) << "state " << i << ", orientation " << orientation;
            drawn += seen ? 0 : 1;
            EXPECT_EQ(remembered->looksDrawn(), drawn) << "state " << i << ", orientation " << orientation;
        }
    }
}

TEST(RememberedScrollBar, KeepsOnlyItsFewLatestLooks)
{
    QWidget window;
    auto* bar = new editor::RememberedScrollBar(Qt::Horizontal, &window);
    bar->resize(400, 14);
    bar->setRange(0, 1000);
    bar->setPageStep(100);
    window.show();
    // One more state than are kept, then the first again: it went, and is drawn again.
    for (int i = 0; i <= editor::RememberedScrollBar::KeptLooks; ++i) {
        bar->setValue(i * 100);
        (void)bar->grab();
    }
    const int drawn = bar->looksDrawn();
    EXPECT_EQ(drawn, editor::RememberedScrollBar::KeptLooks + 1);
    bar->setValue(0);
    (void)bar->grab();
    EXPECT_EQ(bar->looksDrawn(), drawn + 1);
    // The latest is kept.
    (void)bar->grab();
    EXPECT_EQ(bar->looksDrawn(), drawn + 1);
}

}  // namespace
