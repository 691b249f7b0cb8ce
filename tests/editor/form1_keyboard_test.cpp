// Form1 from the keyboard: the focus order, the sliders' keys, the brush-size keys wherever
// the focus is, Ctrl+Q, and that no key touches the canvas. Then what assistive tools read:
// names, descriptions, values and the sliders' tooltips.

#include "editor/form1.h"
#include "platform/mouse_delivery.h"
#include "tests/support/widget_test_support.h"

#include <QAccessible>
#include <QKeySequence>
#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using test_support::sameImage;

class Form1KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_form = std::make_unique<editor::Form1>();
        m_form->show();
        m_form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
        m_canvasAtStart = m_form->Picture1->image().copy();
    }

    void TearDown() override
    {
        // Invariant of every case: the keyboard never changes a canvas pixel.
        EXPECT_TRUE(sameImage(m_canvasAtStart, m_form->Picture1->image()));
    }

    // Sends a key press and release to whatever has the focus (the window if nothing has).
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : m_form.get(), key, modifiers);
    }

    std::unique_ptr<editor::Form1> m_form;
    QImage m_canvasAtStart;
};

TEST_F(Form1KeyboardTest, TabVisitsSizeThenStrengthAndNeverTheCanvas)
{
    EXPECT_EQ(m_form->Picture1->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(QApplication::focusWidget(), m_form.get()) << "a control has the focus at start";
    const QWidget* forward[] = {m_form->HScroll1, m_form->HScroll2, m_form->HScroll1};
    for (const QWidget* expected : forward) {
        press(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
    const QWidget* backward[] = {m_form->HScroll2, m_form->HScroll1, m_form->HScroll2};
    for (const QWidget* expected : backward) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
}

TEST_F(Form1KeyboardTest, FirstShiftTabGoesToTheStrengthSlider)
{
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), m_form->HScroll2);
}

TEST_F(Form1KeyboardTest, FocusRectangleAfterTabOrAKeyAndTheUsualLookWithout)
{
    // A plain scroll bar in the same window, for the look of a slider without focus.
    QScrollBar plain(Qt::Horizontal, m_form.get());
    plain.setGeometry(m_form->HScroll2->geometry().translated(0, 40));
    plain.setRange(m_form->HScroll2->minimum(), m_form->HScroll2->maximum());
    plain.setValue(m_form->HScroll2->value());
    plain.show();
    const auto look = [](QWidget* w) { return w->grab().toImage(); };

    const QImage sizeAtStart = look(m_form->HScroll1);
    EXPECT_TRUE(sameImage(look(&plain), look(m_form->HScroll2)));

    press(Qt::Key_Tab);
    ASSERT_TRUE(m_form->HScroll1->hasFocus());
    EXPECT_FALSE(sameImage(sizeAtStart, look(m_form->HScroll1)))
        << "the focused size slider shows no focus";
    EXPECT_TRUE(sameImage(look(&plain), look(m_form->HScroll2))) << "focus shown on two sliders";

    press(Qt::Key_Tab);
    ASSERT_TRUE(m_form->HScroll2->hasFocus());
    EXPECT_FALSE(sameImage(look(&plain), look(m_form->HScroll2)))
        << "the focused strength slider shows no focus";
    EXPECT_TRUE(sameImage(sizeAtStart, look(m_form->HScroll1)));
}

TEST_F(Form1KeyboardTest, AKeyOnAClickedSliderShowsTheFocusRectangle)
{
    // A click gives a slider the focus without showing it, as for other controls.
    const QImage unfocused = m_form->HScroll1->grab().toImage();
    m_form->HScroll1->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(sameImage(unfocused, m_form->HScroll1->grab().toImage()));
    press(Qt::Key_Right);
    press(Qt::Key_Left);
    EXPECT_EQ(m_form->HScroll1->value(), 20);
    EXPECT_FALSE(sameImage(unfocused, m_form->HScroll1->grab().toImage()));
}

struct SliderKeyCase {
    const char* name;
    Qt::Key key;
    int start;
    int size;      // expected HScroll1 value after the key, with the focus on it
    int strength;  // expected HScroll2 value after the key, with the focus on it
};

class SliderKeys : public Form1KeyboardTest, public ::testing::WithParamInterface<SliderKeyCase> {};

TEST_P(SliderKeys, MoveTheFocusedSliderOnly)
{
    const SliderKeyCase& c = GetParam();
    QScrollBar* sliders[] = {m_form->HScroll1, m_form->HScroll2};
    const int expected[] = {c.size, c.strength};
    for (int i = 0; i < 2; ++i) {
        QScrollBar* other = sliders[1 - i];
        const int otherValue = other->value();
        sliders[i]->setValue(c.start);
        sliders[i]->setFocus(Qt::TabFocusReason);
        press(c.key);
        EXPECT_EQ(sliders[i]->value(), expected[i]) << sliders[i]->accessibleName().toStdString();
        EXPECT_EQ(other->value(), otherValue);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SliderKeys,
    testing::Values(SliderKeyCase{"RightAddsOne", Qt::Key_Right, 30, 31, 31},
                    SliderKeyCase{"LeftTakesOne", Qt::Key_Left, 30, 29, 29},
                    SliderKeyCase{"PageUpAddsTen", Qt::Key_PageUp, 30, 40, 40},
                    SliderKeyCase{"PageDownTakesTen", Qt::Key_PageDown, 30, 20, 20},
                    SliderKeyCase{"HomeGoesToTheMinimum", Qt::Key_Home, 30, 10, 1},
                    SliderKeyCase{"EndGoesToTheMaximum", Qt::Key_End, 30, 50, 255},
                    SliderKeyCase{"PageUpStopsAtTheMaximum", Qt::Key_PageUp, 45, 50, 55},
                    SliderKeyCase{"PageDownStopsAtTheMinimum", Qt::Key_PageDown, 15, 10, 5}),
    [](const testing::TestParamInfo<SliderKeyCase>& info) { return info.param.name; });

TEST_F(Form1KeyboardTest, BracketsResizeTheBrushWhereverTheFocusIsWithinTheRange)
{
    QScrollBar* size = m_form->HScroll1;
    QScrollBar* strength = m_form->HScroll2;
    struct Case {
        const char* focus;
        QWidget* focusWidget;  // nullptr: nothing focused
        Qt::Key key;
        int start;
        int expected;
    };
    const Case cases[] = {
        {"nothing", nullptr, Qt::Key_BracketRight, 20, 21},
        {"nothing", nullptr, Qt::Key_BracketLeft, 20, 19},
        {"size", size, Qt::Key_BracketRight, 20, 21},
        {"strength", strength, Qt::Key_BracketLeft, 20, 19},
        {"strength", strength, Qt::Key_BracketRight, 50, 50},
        {"size", size, Qt::Key_BracketLeft, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + " focused, start " + std::to_string(c.start));
        if (c.focusWidget)
            c.focusWidget->setFocus(Qt::TabFocusReason);
        else if (QApplication::focusWidget())
            QApplication::focusWidget()->clearFocus();
        size->setValue(c.start);
        strength->setValue(128);
        press(c.key);
        EXPECT_EQ(size->value(), c.expected);
        EXPECT_EQ(strength->value(), 128);
    }
}

// Shift+[ and Shift+] in each form window systems report them: the brace with Shift (X11 with
// a US layout), the bracket with Shift, the brace alone. One press moves the size by 10, once,
// kept inside the slider's range; the outline and a recording hear of it as of [ and ].
TEST_F(Form1KeyboardTest, ShiftBracketsResizeTheBrushByTenWithinTheRange)
{
    QScrollBar* size = m_form->HScroll1;
    QScrollBar* strength = m_form->HScroll2;
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key smaller[] = {{Qt::Key_BraceLeft, Qt::ShiftModifier},
                           {Qt::Key_BracketLeft, Qt::ShiftModifier},
                           {Qt::Key_BraceLeft, Qt::NoModifier}};
    const Key larger[] = {{Qt::Key_BraceRight, Qt::ShiftModifier},
                          {Qt::Key_BracketRight, Qt::ShiftModifier},
                          {Qt::Key_BraceRight, Qt::NoModifier}};
    struct Case {
        QWidget* focus;  // nullptr: nothing focused
        bool grow;
        int start;
        int expected;
    };
    const Case cases[] = {
        {nullptr, true, 20, 30},  {nullptr, false, 30, 20}, {size, true, 20, 30},
        {strength, false, 25, 15}, {nullptr, true, 45, 50}, {size, false, 15, 10},
        {nullptr, true, 50, 50},  {strength, false, 10, 10},
    };
    QSignalSpy changes(size, &QScrollBar::valueChanged);
    for (const Case& c : cases)
        for (const Key& k : c.grow ? larger : smaller) {
            SCOPED_TRACE("key " + QKeySequence(k.key | k.modifiers).toString().toStdString() +
                         ", start " + std::to_string(c.start));
            if (c.focus)
                c.focus->setFocus(Qt::TabFocusReason);
            else if (QApplication::focusWidget())
                QApplication::focusWidget()->clearFocus();
            size->setValue(c.start);
            strength->setValue(128);
            changes.clear();
            press(k.key, k.modifiers);
            EXPECT_EQ(size->value(), c.expected);
            EXPECT_EQ(changes.count(), c.start == c.expected ? 0 : 1) << "not one change";
            EXPECT_EQ(strength->value(), 128);
        }
}

TEST_F(Form1KeyboardTest, ShownOutlineTakesTheNewSizeAtOnceAboutItsCentre)
{
    platform::sendMouse(m_form->Picture1, QEvent::MouseMove, QPointF(108, 132), Qt::NoButton,
                            Qt::NoButton);
    const platform::Shape& outline = m_form->shCircle;
    ASSERT_TRUE(outline.isVisible());
    const QPointF centre = outline.bounds().center();
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_BracketRight, Qt::NoModifier}, {Qt::Key_BracketRight, Qt::NoModifier},
        {Qt::Key_BracketLeft, Qt::NoModifier}, {Qt::Key_BraceRight, Qt::ShiftModifier},
        {Qt::Key_BraceLeft, Qt::ShiftModifier}};
    for (const auto& [key, modifiers] : keys) {
        press(key, modifiers);
        const float size = static_cast<float>(m_form->HScroll1->value());
        EXPECT_EQ(outline.width(), size);
        EXPECT_EQ(outline.height(), size);
        EXPECT_EQ(outline.bounds().center(), centre);
    }

    m_form->Form_MouseMove(0, 0, 3, 28);
    ASSERT_FALSE(outline.isVisible());
    press(Qt::Key_BracketRight);
    EXPECT_FALSE(outline.isVisible()) << "a hidden outline is shown by a size key";
}

TEST_F(Form1KeyboardTest, CtrlQClosesTheWindow)
{
    m_form->HScroll2->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(m_form->isVisible());
}

QAccessibleInterface* accessible(QObject* object)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    if (!a)
        ADD_FAILURE() << "no accessible interface";
    return a;
}

TEST_F(Form1KeyboardTest, AssistiveToolsReadNamesDescriptionsAndValues)
{
    struct Control {
        QWidget* widget;
        QAccessible::Role role;  // NoRole: whatever Qt gives it
        const char* name;
        const char* descriptionMentions;
    };
    const Control controls[] = {
        {m_form.get(), QAccessible::NoRole, "Lumbrisca von Halvoreng", ""},
        {m_form->HScroll1, QAccessible::ScrollBar, "Brush size", "pixels"},
        {m_form->HScroll2, QAccessible::ScrollBar, "Strength", ""},
        {m_form->Picture1, QAccessible::NoRole, "Canvas", "picture being retouched"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* a = accessible(c.widget);
        ASSERT_TRUE(a);
        if (c.role != QAccessible::NoRole) {
            EXPECT_EQ(a->role(), c.role);
        }
        EXPECT_EQ(a->text(QAccessible::Name), QString(c.name));
        EXPECT_TRUE(a->text(QAccessible::Description).contains(c.descriptionMentions));
    }

    struct Slider {
        QScrollBar* slider;
        int minimum, maximum, value;
    };
    for (const Slider& s : {Slider{m_form->HScroll1, 10, 50, 20},
                            Slider{m_form->HScroll2, 1, 255, 128}}) {
        QAccessibleValueInterface* value = accessible(s.slider)->valueInterface();
        ASSERT_TRUE(value);
        EXPECT_EQ(value->minimumValue().toInt(), s.minimum);
        EXPECT_EQ(value->maximumValue().toInt(), s.maximum);
        EXPECT_EQ(value->currentValue().toInt(), s.value);
        value->setCurrentValue(s.minimum + 1);
        EXPECT_EQ(s.slider->value(), s.minimum + 1) << "a value set by a tool moves the slider";
    }
}

TEST_F(Form1KeyboardTest, TooltipsNameTheSliderAndFollowItsValue)
{
    EXPECT_EQ(m_form->HScroll1->toolTip(), QString("Brush size: 20"));
    EXPECT_EQ(m_form->HScroll2->toolTip(), QString("Strength: 128"));
    m_form->HScroll1->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Right);
    EXPECT_EQ(m_form->HScroll1->toolTip(), QString("Brush size: 21"));
    m_form->HScroll2->setValue(7);
    EXPECT_EQ(m_form->HScroll2->toolTip(), QString("Strength: 7"));
    EXPECT_TRUE(m_form->Picture1->toolTip().isEmpty());
}

}  // namespace
