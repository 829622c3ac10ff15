/*
 * Loads the two translations one by one and keeps each that both loads and installs, so a locale
 * without a file only lowers the count.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

bool install(const QLocale& locale, const QString& name, const QString& folder, QObject* owner) {
    auto* translator = new QTranslator(owner);
    if (translator->load(locale, name, QStringLiteral("_"), folder) && QCoreApplication::installTranslator(translator))
        return true;
    // Deleted at once, or the owner would keep an unused translator for its whole life.
    delete translator;
    return false;
}

}  // namespace

int install_translations(const QLocale& locale, QObject* owner, const QString& own_folder) {
    int installed = 0;
    installed += install(locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath), owner);
    installed += install(locale, QStringLiteral("qvt"), own_folder, owner);
    return installed;
}
