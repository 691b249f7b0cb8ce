#include "editor/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <array>
#include <utility>

namespace editor {

void installTranslations(const QLocale& locale)
{
    static std::array<QPointer<QTranslator>, 2> installed;
    for (QPointer<QTranslator>& translator : installed) {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    const std::array<std::pair<const char*, QString>, 2> sources{{
        {"qtbase", QLibraryInfo::path(QLibraryInfo::TranslationsPath)},
        {"lumbrisca", QStringLiteral(":/i18n")},
    }};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(locale, QLatin1String(sources[i].first), QStringLiteral("_"),
                             sources[i].second) &&
            QCoreApplication::installTranslator(translator)) {
            installed[i] = translator;
        } else {
            delete translator;
        }
    }
}

}  // namespace editor
