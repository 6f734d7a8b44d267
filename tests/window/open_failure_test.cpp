// SPDX-License-Identifier: GPL-3.0-or-later
// Why a port did not open, as the window says it: the causes from Linux's
// errno values and from Windows' codes (both tables on every build, so also
// under Wine), their texts in both languages, and the system's own message
// for the rest.
#include <QTest>
#include <QTranslator>
#include <cerrno>
#include <cstring>

#include "serial/platform/platform.h"
#include "window/platform/open_failure.h"

// Checks how a failed open is turned into a TOpenCause and then into the words shown. Two
// table-driven tests feed PosixOpenCause and Win32OpenCause directly, so both mappings run on
// every build, while the last test goes through the entry points that depend on the running
// system. The text test installs a translator for the whole application and takes it out again,
// because the test after it compares untranslated text. This macro has to precede the tables,
// which store TOpenCause as a column type.
Q_DECLARE_METATYPE(TOpenCause)

class OpenFailureTest : public QObject {
    Q_OBJECT
  private slots:
    void posixCauses_data();
    void posixCauses();
    void win32Causes_data();
    void win32Causes();
    void texts();
    void systemMessage();
};

// Qt Test pairs this with posixCauses() by the _data suffix and runs that slot once per row. Each
// streamed value must have exactly its column's type, hence the uint() casts on the codes.
void OpenFailureTest::posixCauses_data() {
    QTest::addColumn<int>("err");
    QTest::addColumn<uint>("code");
    QTest::addColumn<TOpenCause>("cause");
    using C = TOpenCause;
    const uint gen = plat::ERROR_GEN_FAILURE;
    QTest::newRow("EBUSY: held exclusively")
        << EBUSY << uint(plat::ERROR_SHARING_VIOLATION) << C::InUse;
    QTest::newRow("EWOULDBLOCK: locked")
        << EWOULDBLOCK << uint(plat::ERROR_SHARING_VIOLATION) << C::InUse;
    QTest::newRow("EACCES") << EACCES << uint(plat::ERROR_ACCESS_DENIED) << C::NoPermission;
    QTest::newRow("EPERM") << EPERM << uint(plat::ERROR_ACCESS_DENIED) << C::NoPermission;
    QTest::newRow("ENOENT") << ENOENT << uint(plat::ERROR_FILE_NOT_FOUND) << C::NotPresent;
    QTest::newRow("ENODEV") << ENODEV << uint(plat::ERROR_FILE_NOT_FOUND) << C::NotPresent;
    QTest::newRow("ENXIO") << ENXIO << uint(plat::ERROR_FILE_NOT_FOUND) << C::NotPresent;
    // The errno tells, also where its code is shared with a cause.
    QTest::newRow("EISDIR shares ACCESS_DENIED")
        << EISDIR << uint(plat::ERROR_ACCESS_DENIED) << C::Other;
    // ENOENT above carries the same code but gives NotPresent, so a mapping that looked at the
    // code first would fail here.
    QTest::newRow("ELOOP shares FILE_NOT_FOUND")
        << ELOOP << uint(plat::ERROR_FILE_NOT_FOUND) << C::Other;
    QTest::newRow("EIO") << EIO << gen << C::Other;
    QTest::newRow("EMFILE") << EMFILE << uint(4) << C::Other;
    // Without an errno (a network port, a fake): the code.
    QTest::newRow("code: sharing") << 0 << uint(plat::ERROR_SHARING_VIOLATION) << C::InUse;
    // With errno 0 the code decides: ERROR_ACCESS_DENIED gives NoPermission here, though the
    // EISDIR row with that same code gives Other.
    QTest::newRow("code: access") << 0 << uint(plat::ERROR_ACCESS_DENIED) << C::NoPermission;
    QTest::newRow("code: not found") << 0 << uint(plat::ERROR_FILE_NOT_FOUND) << C::NotPresent;
    QTest::newRow("code: other") << 0 << gen << C::Other;
}

void OpenFailureTest::posixCauses() {
    QFETCH(int, err);
    QFETCH(uint, code);
    QFETCH(TOpenCause, cause);
    QCOMPARE(PosixOpenCause(err, code), cause);
}

void OpenFailureTest::win32Causes_data() {
    QTest::addColumn<uint>("code");
    QTest::addColumn<TOpenCause>("cause");
    using C = TOpenCause;
    // Windows opens a COM port for one program: another's open is refused.
    QTest::newRow("ACCESS_DENIED") << uint(plat::ERROR_ACCESS_DENIED) << C::InUse;
    QTest::newRow("FILE_NOT_FOUND") << uint(plat::ERROR_FILE_NOT_FOUND) << C::NotPresent;
    QTest::newRow("PATH_NOT_FOUND") << uint(3) << C::NotPresent;
    // The two tables differ on purpose: this code means InUse in the POSIX table but Other here,
    // where ACCESS_DENIED takes that role.
    QTest::newRow("SHARING_VIOLATION") << uint(plat::ERROR_SHARING_VIOLATION) << C::Other;
    QTest::newRow("GEN_FAILURE") << uint(plat::ERROR_GEN_FAILURE) << C::Other;
    QTest::newRow("SEM_TIMEOUT") << uint(121) << C::Other;
}

void OpenFailureTest::win32Causes() {
    QFETCH(uint, code);
    QFETCH(TOpenCause, cause);
    QCOMPARE(Win32OpenCause(code), cause);
}

void OpenFailureTest::texts() {
    const QString sys = QStringLiteral("the system's own words");
    struct Row {
        TOpenCause cause;
        QString chinese;
        QString english;
    };
    // The Other row expects the caller's text back unchanged in both languages; the other causes
    // ignore it.
    const Row rows[] = {
        {TOpenCause::InUse, QStringLiteral("端口被其他程序占用"),
         QStringLiteral("in use by another program")},
        {TOpenCause::NoPermission,
         QStringLiteral("没有打开端口的权限：把用户加入 dialout 组（sudo usermod -aG dialout "
                        "$USER），然后重新登录"),
         QStringLiteral("no permission to open the port: add the user to the dialout group "
                        "(sudo usermod -aG dialout $USER), then log in again")},
        {TOpenCause::NotPresent, QStringLiteral("端口不存在"), QStringLiteral("not present")},
        {TOpenCause::Other, sys, sys},
    };
    // No translator is installed yet, so this pass sees the source strings, which are Chinese.
    for (const Row& r : rows) {
        QCOMPARE(OpenCauseText(r.cause, sys), r.chinese);
    }
    QTranslator english;
    // The translation is read from the program's resources; if it is not built in, the test stops
    // here and not at a confusing text mismatch.
    QVERIFY(english.load(QStringLiteral(":/i18n/zcom_en.qm")));
    QVERIFY(QCoreApplication::installTranslator(&english));
    // The same calls now give English, so the text must be looked up on each call and not cached.
    for (const Row& r : rows) {
        QCOMPARE(OpenCauseText(r.cause, sys), r.english);
    }
    QCoreApplication::removeTranslator(&english);
}

void OpenFailureTest::systemMessage() {
    // The running system's: its cause table, and its own message for Other.
#ifdef _WIN32
    QCOMPARE(SystemOpenCause(plat::ERROR_ACCESS_DENIED, 0), TOpenCause::InUse);
    const QString message = SystemErrorMessage(plat::ERROR_GEN_FAILURE, 0);
    // The number 31 is the code itself; its absence shows that a real system message was found,
    // not the numbered fallback.
    QVERIFY2(!message.isEmpty() && !message.contains(QStringLiteral("31")), qPrintable(message));
    // Windows ends its message texts with a line break, which must not reach the window.
    QVERIFY(!message.endsWith(QLatin1Char('\n')));
    QCOMPARE(OpenFailureText(plat::ERROR_GEN_FAILURE, 0), message);
#else
    // The code is the same in this check and the next; only the errno moves the cause from InUse
    // to NoPermission.
    QCOMPARE(SystemOpenCause(plat::ERROR_ACCESS_DENIED, EBUSY), TOpenCause::InUse);
    QCOMPARE(SystemOpenCause(plat::ERROR_ACCESS_DENIED, EACCES), TOpenCause::NoPermission);
    QCOMPARE(OpenFailureText(plat::ERROR_GEN_FAILURE, EIO),
             QString::fromLocal8Bit(std::strerror(EIO)));
    // With neither a known cause nor an errno, the text falls back to the code in decimal.
    QCOMPARE(OpenFailureText(plat::ERROR_GEN_FAILURE, 0), QStringLiteral("错误代码 31"));
#endif
}

// Provides a QCoreApplication, which installing a translator needs, without requiring a display.
QTEST_GUILESS_MAIN(OpenFailureTest)
#include "open_failure_test.moc"
