// SPDX-License-Identifier: GPL-3.0-or-later
// The window's languages: every text it shows (captions, tooltips, items,
// menus, the boxes it opens) in Simplified Chinese without a translation and
// in English with the built-in one, and Qt's own texts following the choice.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tests/window/window_fixtures.h"
#include "window/extension/extension_panel.h"
#include "window/platform/window_os.h"
#include "window/qt_translations.h"
#include "window/receive_area.h"

namespace {

// One text the window shows, and where.
struct Shown {
    QString where;
    QString text;
};

// Any character of the CJK scripts and their punctuation and full-width forms.
bool HasChinese(const QString& s) {
    static const QRegularExpression cjk(QStringLiteral(
        "[\\x{2E80}-\\x{2FFF}\\x{3000}-\\x{303F}\\x{3400}-\\x{9FFF}\\x{F900}-\\x{FAFF}"
        "\\x{FE30}-\\x{FE4F}\\x{FF00}-\\x{FFEF}]"));
    return s.contains(cjk);
}

void Add(std::vector<Shown>& out, const QString& where, const QString& text) {
    if (!text.isEmpty()) {
        out.push_back({where, text});
    }
}

// The texts of every control of `root` and below, hidden ones (the pages of
// the extension panel) included. Texts that are data rather than captions
// (the save folder, the two text areas) are left out.
void ControlTexts(QWidget* root, std::vector<Shown>& out) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        const QString name = w->objectName().isEmpty()
                                 ? QString::fromLatin1(w->metaObject()->className())
                                 : w->objectName();
        if (name == QLatin1String("edPath")) {
            continue;
        }
        Add(out, name + QStringLiteral(".windowTitle"), w->windowTitle());
        Add(out, name + QStringLiteral(".toolTip"), w->toolTip());
        Add(out, name + QStringLiteral(".statusTip"), w->statusTip());
        Add(out, name + QStringLiteral(".whatsThis"), w->whatsThis());
        Add(out, name + QStringLiteral(".accessibleName"), w->accessibleName());
        Add(out, name + QStringLiteral(".accessibleDescription"), w->accessibleDescription());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            Add(out, name + QStringLiteral(".text"), b->text());
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            Add(out, name + QStringLiteral(".text"), l->text());
        }
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            Add(out, name + QStringLiteral(".text"), e->text());
            Add(out, name + QStringLiteral(".placeholder"), e->placeholderText());
        }
        if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
            Add(out, name + QStringLiteral(".placeholder"), e->placeholderText());
        }
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i) {
                Add(out, name + QStringLiteral(".item%1").arg(i), c->itemText(i));
            }
            Add(out, name + QStringLiteral(".placeholder"), c->placeholderText());
        }
        if (auto* g = qobject_cast<QGroupBox*>(w)) {
            Add(out, name + QStringLiteral(".title"), g->title());
        }
        if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
            Add(out, name + QStringLiteral(".specialValue"), s->specialValueText());
        }
        if (auto* t = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < t->count(); ++i) {
                Add(out, name + QStringLiteral(".tab%1").arg(i), t->tabText(i));
                Add(out, name + QStringLiteral(".tab%1.toolTip").arg(i), t->tabToolTip(i));
                Add(out, name + QStringLiteral(".tab%1.whatsThis").arg(i), t->tabWhatsThis(i));
            }
        }
        for (const QAction* a : w->actions()) {
            const QString where = name + QStringLiteral(".action.") + a->objectName();
            Add(out, where + QStringLiteral(".text"), a->text());
            Add(out, where + QStringLiteral(".toolTip"), a->toolTip());
            Add(out, where + QStringLiteral(".statusTip"), a->statusTip());
        }
    }
}

void MenuTexts(const QString& where, const QMenu& menu, std::vector<Shown>& out) {
    for (const QAction* a : menu.actions()) {
        Add(out, where + QStringLiteral(".") + a->objectName(), a->text());
    }
}

// Everything the window shows on the way through a session: the controls at
// start, the receive area's menu, the About box, the warning about a bad
// rate, the folder dialog, the box after saving, and the controls again with
// every changed caption (port open, display stopped, extension shown).
std::vector<Shown> WindowTexts() {
    std::vector<Shown> out;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return out;
    }
    WindowRig rig;
    TFrmMain& w = rig.W();
    ControlTexts(&w, out);
    const std::unique_ptr<QMenu> menu(w.Memo1->CreateContextMenu());
    MenuTexts(QStringLiteral("Memo1.menu"), *menu, out);

    w.FormSysCommand(winos::kAboutCommand);
    Choose(w.ComboBox2, 0);  // the prompt item, not a rate
    Add(out, QStringLiteral("ComboBox2.prompt"), w.ComboBox2->currentText());
    w.btnSwitch->click();
    w.Button9->click();  // cancelled
    w.edPath->setText(dir.path() + QLatin1Char('/'));
    w.Button8->click();
    for (const FakeDialogs::Shown& box : rig.Dialogs.Boxes) {
        const QString where = QStringLiteral("box%1").arg(static_cast<int>(box.kind));
        // The saved file's name is no caption: the same in any language.
        QString text = box.text;
        text.replace(dir.path(), QStringLiteral("<dir>"));
        text.replace(QRegularExpression(QStringLiteral("Rec\\d+\\.txt")),
                     QStringLiteral("Rec.txt"));
        Add(out, where + QStringLiteral(".text"), text);
        Add(out, where + QStringLiteral(".title"), box.title);
    }

    Choose(w.ComboBox2, 6);
    w.btnSwitch->click();
    w.btnStopShow->click();
    w.btnExtension->click();
    if (!rig.IsOpen() || w.ExtPanel->isHidden()) {
        out.push_back({QStringLiteral("session"), QStringLiteral("did not run as planned")});
    }
    ControlTexts(&w, out);
    return out;
}

// The English translation installed while it lives.
class English {
  public:
    English() { loaded_ = translator_.load(QStringLiteral(":/i18n/zcom_en.qm")); }
    ~English() { QCoreApplication::removeTranslator(&translator_); }
    bool Install() { return loaded_ && QCoreApplication::installTranslator(&translator_); }

  private:
    QTranslator translator_;
    bool loaded_ = false;
};

QString OkText() {
    QDialogButtonBox box(QDialogButtonBox::Ok);
    return box.button(QDialogButtonBox::Ok)->text();
}

}  // namespace

class LanguageTest : public QObject {
    Q_OBJECT
  private slots:
    void languageCodes();
    void everyTextIsTranslated();
    void englishLeavesQtInEnglish();
};

void LanguageTest::languageCodes() {
    const std::pair<const char*, std::optional<TLanguage>> cases[] = {
        {"", TLanguage::Chinese},
        {" ", TLanguage::Chinese},
        {"zh_CN", TLanguage::Chinese},
        {"zh", TLanguage::Chinese},
        {"zh-CN", TLanguage::Chinese},
        {"zh_CN.UTF-8", TLanguage::Chinese},
        {"en", TLanguage::English},
        {"EN", TLanguage::English},
        {"en_US.UTF-8", TLanguage::English},
        {"en-GB", TLanguage::English},
        {"en@euro", TLanguage::English},
        {"fr", std::nullopt},
        {"english", std::nullopt},
        {"_en", std::nullopt},
        {"zhx", std::nullopt},
        {"C", std::nullopt}};
    for (const auto& [code, language] : cases) {
        QVERIFY2(LanguageNamed(QString::fromLatin1(code)) == language, code);
    }
}

void LanguageTest::everyTextIsTranslated() {
    const std::vector<Shown> chinese = WindowTexts();
    std::vector<Shown> english;
    {
        English translation;
        QVERIFY(translation.Install());
        english = WindowTexts();
    }
    // The same controls and boxes, text for text, in both walks.
    QCOMPARE(english.size(), chinese.size());
    int translated = 0;
    for (size_t i = 0; i < chinese.size(); ++i) {
        const Shown& zh = chinese[i];
        const Shown& en = english[i];
        QCOMPARE(en.where, zh.where);
        const QByteArray what =
            (zh.where + QStringLiteral(": ") + zh.text + QStringLiteral(" / ") + en.text).toUtf8();
        // Nothing Chinese left in English; texts that are English already
        // (status, counters, parity names, messages of the system) unchanged.
        QVERIFY2(!HasChinese(en.text), what.constData());
        if (HasChinese(zh.text)) {
            ++translated;
        } else {
            QVERIFY2(en.text == zh.text, what.constData());
        }
    }
    // The walk saw the window's captions, its menus and its boxes.
    QVERIFY2(translated >= 50, QByteArray::number(translated).constData());
    const auto find = [](const std::vector<Shown>& texts, const QString& where) {
        for (const Shown& s : texts) {
            if (s.where == where) {
                return s.text;
            }
        }
        return QString();
    };
    // The rate box's prompt fits its edit field (six characters) whole.
    const std::vector<Shown>* const walks[] = {&chinese, &english};
    for (const std::vector<Shown>* texts : walks) {
        QCOMPARE(find(*texts, QStringLiteral("ComboBox2.prompt")),
                 find(*texts, QStringLiteral("ComboBox2.item0")));
    }
    QCOMPARE(find(chinese, QStringLiteral("btnSwitch.text")), QStringLiteral("打开串口"));
    QCOMPARE(find(english, QStringLiteral("btnSwitch.text")), QStringLiteral("Open Port"));
    QCOMPARE(find(english, QStringLiteral("Memo1.menu.CopyAction")), QStringLiteral("Copy"));
    QCOMPARE(find(english, QStringLiteral("ExtTabs.tab3")), QStringLiteral("Commands"));
    QCOMPARE(find(english, QStringLiteral("box0.title")), QStringLiteral("About"));
}

void LanguageTest::englishLeavesQtInEnglish() {
    // Qt's Chinese texts come only with the Chinese interface.
    QCoreApplication& app = *QCoreApplication::instance();
    const auto removeAll = [&app] { qDeleteAll(app.findChildren<QTranslator*>()); };
    QVERIFY(InstallLanguage(app, TLanguage::English));
    QCOMPARE(OkText(), QStringLiteral("OK"));
    QCOMPARE(TFrmMain::tr("打开串口"), QStringLiteral("Open Port"));
    // The port component's own message, as the window shows it.
    QCOMPARE(QCoreApplication::translate("TComm", "这个端口已经打开！"),
             QStringLiteral("This port is already open!"));
    removeAll();
    QVERIFY(InstallLanguage(app, TLanguage::Chinese));
    QCOMPARE(OkText(), QStringLiteral("确定"));
    QCOMPARE(TFrmMain::tr("打开串口"), QStringLiteral("打开串口"));
    removeAll();
    QCOMPARE(OkText(), QStringLiteral("OK"));
}

QTEST_MAIN(LanguageTest)
#include "language_test.moc"
