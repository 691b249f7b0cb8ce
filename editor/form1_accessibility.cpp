#include "editor/form1_accessibility.h"

#include "editor/form1.h"

#include <QCoreApplication>
#include <QString>

namespace editor {

namespace {

void describeSlider(QScrollBar* slider, const QString& name, const QString& description)
{
    slider->setAccessibleName(name);
    slider->setAccessibleDescription(description);
    const auto showValue = [slider, name](int value) {
        slider->setToolTip(QStringLiteral("%1: %2").arg(name).arg(value));
    };
    showValue(slider->value());
    QObject::connect(slider, &QScrollBar::valueChanged, slider, showValue);
}

}  // namespace

void describeForAssistiveTools(Form1& form)
{
    describeSlider(form.HScroll1, QCoreApplication::translate("Form1", "Brush size"),
                   QCoreApplication::translate("Form1", "Diameter of the brush in pixels"));
    describeSlider(form.HScroll2, QCoreApplication::translate("Form1", "Strength"),
                   QCoreApplication::translate("Form1", "How strongly the brush softens"));
    form.Picture1->setAccessibleName(QCoreApplication::translate("Form1", "Canvas"));
    form.Picture1->setAccessibleDescription(
        QCoreApplication::translate("Form1", "The picture being retouched"));
}

}  // namespace editor
