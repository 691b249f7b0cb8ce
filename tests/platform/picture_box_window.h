#pragma once
// The setting every picture-box test starts from: a 200 x 160 window holding a picture box at
// 5, 7 sized 150 x 110, with the box's own frame, shown and exposed on the offscreen platform.

#include "platform/picture_box.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace platform_test {

class PictureBoxWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window.resize(200, 160);
        m_box = new platform::PictureBox(&m_window);
        m_box->setGeometry(5, 7, 150, 110);
        prepare(*m_box);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    // Runs before the window is shown, so that the first paint already has what it sets.
    virtual void prepare(platform::PictureBox&) {}

    QSize canvasSize() const { return m_box->canvasArea().size(); }
    // Canvas (0, 0) in the box's widget coordinates, where mouse events are aimed.
    QPointF canvasOrigin() const { return m_box->canvasArea().topLeft(); }

    QWidget m_window;
    platform::PictureBox* m_box = nullptr;  // owned by m_window
};

}  // namespace platform_test
