// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts in the window's language: the edit menus of its text fields
// and the buttons of standard dialogs.
#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <memory>
#include <utility>

#include "tests/window/window_fixtures.h"
#include "window/qt_translations.h"

namespace {

// Qt hands the new menu to the caller, hence the unique_ptr, and builds it with the texts current
// at that moment. Whatever is not a QPlainTextEdit is cast to QLineEdit without a check, so pass
// only these two kinds.
QString PasteText(QWidget* field) {
    std::unique_ptr<QMenu> menu;
    if (auto* edit = qobject_cast<QPlainTextEdit*>(field)) {
        menu.reset(edit->createStandardContextMenu());
    } else {
        menu.reset(static_cast<QLineEdit*>(field)->createStandardContextMenu());
    }
    const QAction* paste = PasteAction(*menu);
    return paste != nullptr ? paste->text() : QStringLiteral("(no paste item)");
}

QString ButtonText(QDialogButtonBox::StandardButton which) {
    // A new box for each call, so the text reflects the translations installed by then.
    QDialogButtonBox box(which);
    return box.button(which)->text();
}

}  // namespace

// Reads the same Qt texts before and after InstallQtTranslations. The English checks have to run
// first, because the installed translations stay in effect for the application from then on.
class TranslationsTest : public QObject {
    Q_OBJECT
  private slots:
    void QtTextsSpeakChinese();
};

void TranslationsTest::QtTextsSpeakChinese() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    QWidget* fields[] = {w.Memo2, w.SpinEdit1->findChild<QLineEdit*>()};
    // Untranslated first, so that the check below can tell.
    for (QWidget* field : fields) {
        // Only the start is compared, because Qt may append the shortcut to the item's text.
        QVERIFY2(PasteText(field).startsWith(QStringLiteral("&Paste")),
                 qPrintable(PasteText(field)));
    }
    QCOMPARE(ButtonText(QDialogButtonBox::Ok), QStringLiteral("OK"));

    QVERIFY(InstallQtTranslations(*QCoreApplication::instance()));
    for (QWidget* field : fields) {
        QVERIFY2(PasteText(field).startsWith(QStringLiteral("粘贴(&P)")),
                 qPrintable(PasteText(field)));
    }
    const std::pair<QDialogButtonBox::StandardButton, QString> buttons[] = {
        {QDialogButtonBox::Ok, QStringLiteral("确定")},
        {QDialogButtonBox::Cancel, QStringLiteral("取消")},
        {QDialogButtonBox::Open, QStringLiteral("打开")}};
    for (const auto& [which, text] : buttons) {
        QCOMPARE(ButtonText(which), text);
    }
}

QTEST_MAIN(TranslationsTest)
#include "translations_test.moc"
