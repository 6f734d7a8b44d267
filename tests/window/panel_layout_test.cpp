// SPDX-License-Identifier: GPL-3.0-or-later
// The extension panel's layout: every control of every page whole, in both
// languages, at the window's start size and at its minimum size; the
// classic window's captions whole in both languages; the window kept on
// the screen when the panel widens it.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <QTranslator>
#include <memory>

#include "tests/window/window_fixtures.h"
#include "window/extension/command_tools.h"
#include "window/extension/extension_panel.h"
#include "window/extension/send_tools.h"

namespace {

// The English translation installed while it lives.
class Language {
  public:
    explicit Language(bool english) {
        if (english) {
            loaded_ = translator_.load(QStringLiteral(":/i18n/zcom_en.qm")) &&
                      QCoreApplication::installTranslator(&translator_);
        } else {
            loaded_ = true;
        }
    }
    ~Language() { QCoreApplication::removeTranslator(&translator_); }
    Language(const Language&) = delete;
    Language& operator=(const Language&) = delete;
    bool Loaded() const { return loaded_; }

  private:
    QTranslator translator_;
    bool loaded_ = false;
};

QString NameOf(const QWidget* w) {
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        text = b->text();
    } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
        text = l->text();
    }
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text);
}

// A control whose text must show whole: everything a person reads or
// clicks but the areas that scroll their own content.
bool IsControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) != nullptr ||
           qobject_cast<const QComboBox*>(w) != nullptr ||
           qobject_cast<const QLineEdit*>(w) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(w) != nullptr ||
           qobject_cast<const QLabel*>(w) != nullptr ||
           qobject_cast<const QProgressBar*>(w) != nullptr;
}

// The faults of one control of a page: less room than its size hint (a
// label that wraps: than the height its width needs), or not wholly inside
// the page's content and its visible width.
QStringList Faults(QWidget* w, QWidget* content, QWidget* viewport) {
    QStringList faults;
    // A line edit scrolls its text: its width is at least its minimum.
    QSize hint = w->sizeHint();
    if (qobject_cast<const QLineEdit*>(w) != nullptr) {
        hint.setWidth(w->minimumSizeHint().width());
    }
    const QSize got = w->size();
    if (w->hasHeightForWidth()) {
        if (got.height() < w->heightForWidth(got.width())) {
            faults << QStringLiteral("%1: %2x%3, needs height %4")
                          .arg(NameOf(w))
                          .arg(got.width())
                          .arg(got.height())
                          .arg(w->heightForWidth(got.width()));
        }
    } else if (got.width() < hint.width() || got.height() < hint.height()) {
        faults << QStringLiteral("%1: %2x%3, size hint %4x%5")
                      .arg(NameOf(w))
                      .arg(got.width())
                      .arg(got.height())
                      .arg(hint.width())
                      .arg(hint.height());
    }
    // Whole inside each parent up to the page's content, and inside the
    // visible width (the content may scroll up and down, never sideways).
    for (QWidget* p = w; p != content && p->parentWidget() != nullptr; p = p->parentWidget()) {
        const QRect inParent(p->mapTo(p->parentWidget(), QPoint(0, 0)), p->size());
        if (!p->parentWidget()->rect().contains(inParent)) {
            faults << QStringLiteral("%1: cut by %2").arg(NameOf(w), NameOf(p->parentWidget()));
            break;
        }
    }
    const QRect inView(w->mapTo(viewport, QPoint(0, 0)), w->size());
    if (inView.left() < 0 || inView.right() >= viewport->width()) {
        faults << QStringLiteral("%1: beyond the visible width %2 (%3..%4)")
                      .arg(NameOf(w))
                      .arg(viewport->width())
                      .arg(inView.left())
                      .arg(inView.right());
    }
    return faults;
}

}  // namespace

class PanelLayoutTest : public QObject {
    Q_OBJECT
  private slots:
    void everyControlGetsItsRoom_data();
    void everyControlGetsItsRoom();
    void classicCaptionsFit_data();
    void classicCaptionsFit();
    void keptOnScreen();
    void openingThePanelKeepsTheWindowOnTheScreen();
};

void PanelLayoutTest::everyControlGetsItsRoom_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("minimum");
    for (const bool english : {false, true}) {
        for (const bool minimum : {false, true}) {
            const QByteArray row = QByteArray(english ? "English" : "Chinese") +
                                   (minimum ? " at the minimum size" : " at the start size");
            QTest::newRow(row.constData()) << english << minimum;
        }
    }
}

void PanelLayoutTest::everyControlGetsItsRoom() {
    QFETCH(bool, english);
    QFETCH(bool, minimum);
    Language language(english);
    QVERIFY(language.Loaded());
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.btnExtension->click();
    QVERIFY(!w.ExtPanel->isHidden());
    if (minimum) {
        w.resize(w.minimumSize());
    }
    // Statuses that name a long path (refusals of a file that is not there).
    const QString missing = QDir::tempPath() + QStringLiteral("/") +
                            QString(120, QLatin1Char('a')) + QStringLiteral("/") +
                            QString(60, QLatin1Char('b')) + QStringLiteral(".bin");
    auto* send = qobject_cast<TSendTools*>(ExtensionPanelOf(w)->SendPage);
    auto* commands = qobject_cast<TCommandTools*>(ExtensionPanelOf(w)->CommandPage);
    QVERIFY(send != nullptr && commands != nullptr);
    QVERIFY(!send->SendRawFile(missing));
    QVERIFY(!commands->Import(missing));
    QVERIFY(send->lbRawStatus->text().contains(QStringLiteral("bbbb")));
    QVERIFY(commands->lbCmdStatus->text().contains(QStringLiteral("bbbb")));
    QTabWidget* tabs = ExtensionPanelOf(w)->Tabs;
    QStringList faults;
    const QString shots = qEnvironmentVariable("ZCOM_LAYOUT_SHOTS");
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QWidget* page = tabs->currentWidget();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        if (!shots.isEmpty()) {
            w.grab().save(QDir(shots).filePath(QStringLiteral("%1-%2-%3.png")
                                                   .arg(english ? "en" : "zh")
                                                   .arg(minimum ? "min" : "start")
                                                   .arg(i)));
        }
        // The page's controls are in a scroll area that fills it.
        auto* scroll = page->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY2(scroll != nullptr && scroll->widget() != nullptr, qPrintable(page->objectName()));
        QWidget* content = scroll != nullptr ? scroll->widget() : page;
        QWidget* viewport = scroll != nullptr ? scroll->viewport() : page;
        for (QWidget* c : content->findChildren<QWidget*>()) {
            if (IsControl(c) && c->isVisibleTo(content)) {
                bool inner = false;  // a spin box's own line edit, say
                for (QWidget* p = c->parentWidget(); p != content; p = p->parentWidget()) {
                    inner = inner || IsControl(p) || qobject_cast<QAbstractScrollArea*>(p);
                }
                if (!inner) {
                    faults << Faults(c, content, viewport);
                }
            } else if (qobject_cast<QAbstractScrollArea*>(c) != nullptr &&
                       c->isVisibleTo(content)) {
                // Text areas and lists scroll their content: at least their minimum.
                const int least =
                    std::min(std::max(c->minimumHeight(), c->minimumSizeHint().height()),
                             c->maximumHeight());
                if (c->height() < least) {
                    faults << QStringLiteral("%1: height %2, minimum %3")
                                  .arg(NameOf(c))
                                  .arg(c->height())
                                  .arg(least);
                }
            }
        }
    }
    for (const QString& f : faults) {
        qWarning("%s", qPrintable(f));
    }
    QVERIFY2(
        faults.isEmpty(),
        qPrintable(
            QStringLiteral("%1 faults, the first: %2").arg(faults.size()).arg(faults.value(0))));
}

void PanelLayoutTest::classicCaptionsFit_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("Chinese") << false;
    QTest::newRow("English") << true;
}

void PanelLayoutTest::classicCaptionsFit() {
    // The classic controls keep their places and sizes: each caption fits
    // its control (a push button's text is cut on both sides otherwise).
    QFETCH(bool, english);
    Language language(english);
    QVERIFY(language.Loaded());
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList faults;
    QList<QWidget*> controls = w.Panel1->findChildren<QWidget*>();
    controls += w.Panel2->findChildren<QWidget*>();
    for (QWidget* c : controls) {
        if (c->isHidden() || (!qobject_cast<QAbstractButton*>(c) && !qobject_cast<QLabel*>(c))) {
            continue;
        }
        int needed = c->sizeHint().width();
        int room = c->width();
        if (auto* b = qobject_cast<QPushButton*>(c)) {
            QStyleOptionButton option;
            option.initFrom(b);
            option.features =
                b->autoDefault() ? QStyleOptionButton::AutoDefaultButton : QStyleOptionButton::None;
            needed = b->fontMetrics().horizontalAdvance(b->text());
            if (!b->icon().isNull()) {
                needed += b->iconSize().width() + 4;
            }
            room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b).width();
        } else if (auto* box = qobject_cast<QCheckBox*>(c)) {
            QStyleOptionButton option;
            option.initFrom(box);
            needed =
                box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).left() +
                box->fontMetrics().horizontalAdvance(box->text());
        }
        if (needed > room) {
            faults << QStringLiteral("%1: needs %2, has %3").arg(NameOf(c)).arg(needed).arg(room);
        }
    }
    for (const QString& f : faults) {
        qWarning("%s", qPrintable(f));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.value(0)));
}

void PanelLayoutTest::keptOnScreen() {
    // Frames of 1220 pixels (the window with the panel) on the screens the
    // window meets; areas may start anywhere (a second screen, a panel on
    // the left).
    struct Case {
        QRect frame;
        QRect area;
        QPoint expected;
    };
    const Case cases[] = {
        {{220, 100, 1220, 558}, {0, 0, 1280, 1024}, {60, 100}},      // centred on 1280: 160 off
        {{263, 50, 1220, 558}, {0, 0, 1366, 768}, {146, 50}},        // centred on 1366: 117 off
        {{350, 50, 1220, 558}, {0, 0, 1920, 1080}, {350, 50}},       // fits: stays
        {{0, 0, 1220, 558}, {0, 0, 1220, 700}, {0, 0}},              // exactly fits
        {{10, 0, 1220, 558}, {0, 0, 800, 600}, {0, 0}},              // wider than the screen
        {{-30, 0, 1220, 558}, {0, 0, 800, 600}, {0, 0}},             // and partly left of it
        {{1500, 20, 1220, 558}, {1280, 0, 1920, 1080}, {1500, 20}},  // second screen, fits
        {{2000, 20, 1220, 558}, {1280, 0, 1920, 1080}, {1980, 20}},  // second screen, off
        {{100, 20, 1220, 558}, {64, 0, 1216, 1024}, {64, 20}},       // a dock on the left
    };
    for (const Case& c : cases) {
        QCOMPARE(KeptOnScreen(c.frame, c.area), c.expected);
    }
}

void PanelLayoutTest::openingThePanelKeepsTheWindowOnTheScreen() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.screen() != nullptr);
    const QRect area = w.screen()->availableGeometry();
    // Near the screen's right edge (or at its left where the window is
    // wider), then widened by the panel.
    w.move(std::max(area.left() + 10, area.right() - w.frameGeometry().width() - 10), area.top());
    QTRY_COMPARE_WITH_TIMEOUT(w.frameGeometry().top(), area.top(), kPatienceMs);
    w.btnExtension->click();
    QVERIFY(!w.ExtPanel->isHidden());
    const QRect frame = w.frameGeometry();
    const QByteArray what = QStringLiteral("frame %1,%2 %3x%4 on %5,%6 %7x%8")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(area.x())
                                .arg(area.y())
                                .arg(area.width())
                                .arg(area.height())
                                .toUtf8();
    QVERIFY2(frame.left() >= area.left(), what.constData());
    if (frame.width() <= area.width()) {
        QVERIFY2(frame.right() <= area.right(), what.constData());
    } else {
        QVERIFY2(frame.left() == area.left(), what.constData());
    }
}

QTEST_MAIN(PanelLayoutTest)
#include "panel_layout_test.moc"
