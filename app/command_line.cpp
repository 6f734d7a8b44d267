// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include <QComboBox>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <exception>

#include "window/build_info.h"
#include "window/extension/line_health.h"
#include "window/frm_main.h"
#include "window/platform/window_os.h"
#include "window/shortcuts.h"

namespace {

// Qt's own options that take a value, and those that take none.
const QStringList kQtValueOptions = {"platform",
                                     "platformpluginpath",
                                     "platformtheme",
                                     "plugin",
                                     "qwindowgeometry",
                                     "qwindowtitle",
                                     "qwindowicon",
                                     "style",
                                     "stylesheet",
                                     "session",
                                     "display",
                                     "geometry",
                                     "title",
                                     "name",
                                     "visual",
                                     "ncols",
                                     "cmap",
                                     "qmljsdebugger"};
// A name here is dropped alone, while one in the list above takes the next argument with it. A
// name in the wrong list would either swallow one of zcom's own arguments or leave a stray value
// behind.
const QStringList kQtFlagOptions = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The values of the line options, in the order of their boxes' items.
const QStringList kParityValues = {"none", "odd", "even", "mark", "space"};
// Only the position is passed on: ParseStartOptions stores the index and ApplyStartOptions hands
// it to setCurrentIndex, so "8" becomes 3. Reordering a list without its box would select another
// setting.
const QStringList kDataBitsValues = {"5", "6", "7", "8"};
const QStringList kStopBitsValues = {"1", "1.5", "2"};
// Without the flow control box the index is cast to ext::TFlowControl, so this order has to match
// that enum as well as the box.
const QStringList kFlowValues = {"none", "rtscts", "xonxoff", "dtrdsr"};

// The option's bare name when `arg` is one of Qt's ("-style" or "--style").
QString QtOptionName(const QString& arg) {
    if (!arg.startsWith(QLatin1Char('-'))) {
        return {};
    }
    // The whole remainder must equal a listed name; a longer word that merely begins with one is
    // left to the program's own parser.
    QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    if (kQtValueOptions.contains(name) || kQtFlagOptions.contains(name)) {
        return name;
    }
    return {};
}

}  // namespace

// Drops Qt's options, lets QCommandLineParser read the rest, then checks the values in turn and
// returns at the first problem. Unknown options and stray arguments are reported even next to
// --help, but --help and --version win over a bad value: "--help --baud x" still asks for the
// help.
StartOptions ParseStartOptions(const QStringList& args) {
    StartOptions out;
    QStringList own;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // The program name is kept unexamined, because parse() takes the first element for it and
        // skips it.
        if (i == 0) {
            own.append(args[i]);
            continue;
        }
        const QString qt = QtOptionName(args[i]);
        if (qt.isEmpty()) {
            own.append(args[i]);
        } else if (kQtValueOptions.contains(qt)) {
            // {"zcom", "-style", "fusion", "--open"} leaves {"zcom", "--open"}. When the option is
            // the last argument, the index just runs past the end and the loop stops.
            ++i;  // its value
        }
    }

    QCommandLineParser parser;
    // By default a single dash starts a run of one-letter options, so -port would be read as p, o,
    // r and t. In this mode -port and --port are the same.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // --help is answered from HelpText(), not from a text the parser generates, so an option added
    // here needs its line there too.
    const QCommandLineOption help({"h", "help"}, "");
    const QCommandLineOption version({"v", "version"}, "");
    const QCommandLineOption port("port", "", "NAME");
    const QCommandLineOption baud("baud", "", "N");
    const QCommandLineOption open("open", "");
    const QCommandLineOption lang("lang", "", "CODE");
    const QCommandLineOption parity("parity", "", "P");
    const QCommandLineOption dataBits("databits", "", "N");
    const QCommandLineOption stopBits("stopbits", "", "N");
    const QCommandLineOption flow("flow", "", "F");
    parser.addOptions({help, version, port, baud, open, lang, parity, dataBits, stopBits, flow});
    // Returns a copy of `out`, including values stored before the failure; on Error main uses only
    // the message.
    auto fail = [&out](const QString& message) {
        out.action = StartOptions::Action::Error;
        out.error =
            QStringLiteral("zcom: ") + message + QStringLiteral(" (zcom --help lists the options)");
        return out;
    };
    // parse() hands the failure back, where process() would print it and exit, so main keeps
    // control of the output and the exit code.
    if (!parser.parse(own)) {
        return fail(parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty()) {
        return fail(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments()[0]));
    }
    if (parser.isSet(help)) {
        out.action = StartOptions::Action::Help;
        return out;
    }
    if (parser.isSet(version)) {
        out.action = StartOptions::Action::Version;
        return out;
    }
    if (parser.isSet(port)) {
        out.port = parser.value(port);
        // An empty port means "none asked for" to the --open check below and to ApplyStartOptions,
        // so it cannot pass as a name.
        if (out.port.isEmpty()) {
            return fail(QStringLiteral("--port needs a port name"));
        }
    }
    if (parser.isSet(baud)) {
        bool ok = false;
        const QString text = parser.value(baud);
        // toInt clears `ok` for text that is no decimal number and for one too large for an int.
        // The length test counts characters, not the value: 009600 gives 9600, but 0009600 is
        // refused like 1000000.
        const int value = text.toInt(&ok, 10);
        // The rate box takes at most six digits.
        if (!ok || value <= 0 || text.size() > 6) {
            return fail(QStringLiteral("--baud needs a rate from 1 to 999999, not '%1'").arg(text));
        }
        out.baud = value;
    }
    // A line option: the value's index among its choices (any case).
    struct Line {
        // The rows refer to the options and lists above and to the fields of `out`, so the loop
        // writes each index straight into its field.
        const QCommandLineOption& option;
        const QStringList& values;
        std::optional<int>& into;
    } const lines[] = {{parity, kParityValues, out.parity},
                       {dataBits, kDataBitsValues, out.dataBits},
                       {stopBits, kStopBitsValues, out.stopBits},
                       {flow, kFlowValues, out.flow}};
    for (const Line& l : lines) {
        // An option not given leaves its optional empty, and ApplyStartOptions then does not touch
        // that setting.
        if (!parser.isSet(l.option)) {
            continue;
        }
        const QString value = parser.value(l.option);
        // Only the typed value is lowered, so the lists must stay in lower case. "--parity EVEN"
        // finds "even" at 2, "--stopbits 1.5" gives 1.
        const qsizetype index = l.values.indexOf(value.toLower());
        if (index < 0) {
            // The three-argument arg() fills all places in one pass, so a "%1" inside the user's
            // value is not taken for a placeholder.
            return fail(
                QStringLiteral("--%1 takes %2, not '%3'")
                    .arg(l.option.names().constFirst(), l.values.join(QLatin1Char('|')), value));
        }
        l.into = static_cast<int>(index);
    }
    out.open = parser.isSet(open);
    // Only a port named on the command line counts; a lone --open does not open whatever the
    // window happens to have selected.
    if (out.open && out.port.isEmpty()) {
        return fail(QStringLiteral("--open needs --port NAME"));
    }
    // The option wins over the environment. The name is not checked here: main passes it to
    // LanguageNamed and exits with 2 when that does not know it.
    if (parser.isSet(lang)) {
        out.lang = parser.value(lang);
    } else if (const char* env = std::getenv("ZCOM_LANG"); env != nullptr) {
        out.lang = QString::fromLocal8Bit(env);
    }
    return out;
}

// Plain English without tr(), because main prints it before the language is chosen and before an
// application object exists.
QString HelpText() {
    QString text = QStringLiteral(
        "Usage: zcom [--port NAME] [--baud N] [--parity P] [--databits N] [--stopbits N]\n"
        "            [--flow F] [--open] [--lang CODE]\n"
        "       zcom --help | --version\n"
        "\n"
        "A serial-port terminal: pick a port and any baud rate, watch what arrives\n"
        "as text or hex, send text, hex or files, save what arrived.\n"
        "\n"
        "  --port NAME   select the port NAME at start (ttyUSB0, SIM1, /dev/ttyS0, ...)\n"
        "  --baud N      select or type the baud rate N (1 to 999999)\n"
        "  --parity P    none, odd, even, mark or space (default none)\n"
        "  --databits N  5, 6, 7 or 8 (default 8)\n"
        "  --stopbits N  1, 1.5 or 2 (default 1)\n"
        "  --flow F      flow control: none, rtscts, xonxoff or dtrdsr (default none)\n"
        "  --open        open the selected port at start (needs --port)\n"
        "  --lang CODE   the interface's language: zh_CN (default) or en;\n"
        "                also ZCOM_LANG=CODE\n"
        "  -h, --help    show this help and exit\n"
        "  -v, --version show the version and exit\n"
        "\n"
        "Without options the window starts with its defaults. Qt's own options\n"
        "(-platform NAME, -style NAME, ...) are accepted as well.\n"
        "\n"
        "Keys in the window (besides Alt+S, send, and F1, about):\n");
    for (const TShortcut& s : Shortcuts()) {
        // The width -13 pads the keys on the right to 13 characters so that the descriptions line
        // up; longer ones are not cut.
        text +=
            QStringLiteral("  %1 %2\n").arg(QLatin1String(s.keys), -13).arg(QLatin1String(s.help));
    }
    return text;
}

QString VersionText() {
    // The preprocessor joins adjacent literals, so ZCOM_VERSION has to be a string literal itself.
    QString text = QStringLiteral("zcom " ZCOM_VERSION "\n");
    const QString homepage = QStringLiteral(ZCOM_HOMEPAGE);
    if (!homepage.isEmpty()) {
        text += homepage + QLatin1Char('\n');
    }
    return text;
}

// Sets each box and then calls its handler directly, because setCurrentIndex does not emit
// activated(), the signal of a user's choice. All settings come before the opening, so the port is
// opened with them in place. An exception anywhere skips the steps that remain.
void ApplyStartOptions(TFrmMain& window, const StartOptions& options) {
    try {
        if (!options.port.isEmpty()) {
            // The whole item has to match, so ttyUSB1 cannot select ttyUSB10; -1 means that no
            // item does.
            int index = window.ComboBox1->findText(options.port, Qt::MatchExactly);
            if (index < 0) {
                window.ComboBox1->insertItem(0, options.port);
                index = 0;
            }
            window.ComboBox1->setCurrentIndex(index);
            window.ComboBox1Change();
        }
        if (options.baud) {
            const QString rate = QString::number(*options.baud);
            const int index = window.ComboBox2->findText(rate, Qt::MatchExactly);
            if (index >= 0) {
                window.ComboBox2->setCurrentIndex(index);
                window.ComboBox2Change();
            } else {
                // Typed into the box, as after choosing 输入特定值.
                const int custom =
                    window.ComboBox2->findText(TFrmMain::tr("输入特定值"), Qt::MatchExactly);
                // findText gives -1 when the item is missing, and that index would clear the
                // selection; the first item is taken instead.
                window.ComboBox2->setCurrentIndex(std::max(custom, 0));
                window.ComboBox2Change();
                // The order matters: setEditText acts only on an editable box, so the item is
                // chosen and its handler run first. The second handler call then sees the typed
                // rate.
                window.ComboBox2->setEditText(rate);
                window.ComboBox2Change();
            }
        }
        // The line boxes as if chosen from their lists.
        struct Box {
            QComboBox* box;
            void (TFrmMain::*change)();
            std::optional<int> index;
        } const boxes[] = {{window.ComboBox3, &TFrmMain::ComboBox3Change, options.parity},
                           {window.ComboBox4, &TFrmMain::ComboBox4Change, options.dataBits},
                           {window.ComboBox5, &TFrmMain::ComboBox5Change, options.stopBits}};
        for (const Box& b : boxes) {
            // Tests whether a choice was given, not its number: index 0 (no parity, 5 data bits, 1
            // stop bit) is a real choice and is applied.
            if (b.index) {
                b.box->setCurrentIndex(*b.index);
                (window.*b.change)();
            }
        }
        if (options.flow) {
            // The 连接 tab's box when the panel is there, so it shows the choice.
            if (auto* box = window.findChild<QComboBox*>(QStringLiteral("cbFlowControl"))) {
                box->setCurrentIndex(*options.flow);
                // Sent by hand, since changing the index from code does not emit it and its
                // listeners would miss the choice.
                emit box->activated(*options.flow);
            } else {
                ext::SetFlowControl(*window.Comm1, static_cast<ext::TFlowControl>(*options.flow));
            }
        }
        // The caption serves as the test for a closed port: the click is made only while the
        // button offers to open one. Both sides have to be in the window's language, hence tr().
        if (options.open && window.btnSwitch->text() == TFrmMain::tr("打开串口")) {
            window.btnSwitchClick();
        }
    } catch (const std::exception& e) {
        // The exception's text is the lookup key in the "TComm" context; a text without a
        // translation is shown as it is.
        window.Dialogs.ShowException(&window, QCoreApplication::translate("TComm", e.what()));
    }
}

bool HasDisplay(const QStringList& args) {
    // Stops one short of the end so that a value follows the option; a trailing -platform does not
    // count as a choice.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (QtOptionName(args[i]) == QLatin1String("platform")) {
            return true;  // the user chose the platform; Qt reports its own errors
        }
    }
    return winos::DisplayNamed();
}

QString SilentDisplay(const QStringList& args) {
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    QString display = qEnvironmentVariable("DISPLAY");
    // Arguments replace what the environment gave, and a later one replaces an earlier one.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        const QString qt = QtOptionName(args[i]);
        if (qt == QLatin1String("platform")) {
            platform = args[i + 1];
        } else if (qt == QLatin1String("display")) {
            display = args[i + 1];
        }
    }
    // Qt reads ';' as separating platforms to try in turn, so a list is not probed even if it
    // starts with xcb: "xcb" is, "xcb;wayland" is not.
    const bool xcb = platform.isEmpty() ? qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                                        : platform.startsWith(QLatin1String("xcb")) &&
                                              !platform.contains(QLatin1Char(';'));
    // The probe stands last, so it runs only for xcb with a display named. An empty result lets
    // main go on.
    if (!xcb || display.isEmpty() || winos::XDisplayAnswers(display.toStdString())) {
        return {};
    }
    return display;
}
