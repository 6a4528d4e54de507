#include "qmlhelper.h"

#include <QGuiApplication>
#include <QMetaMethod>
#include <QScreen>
#include <QtTest>

// The hub's signals and its window utilities.
class TstQmlHelper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void instanceIsOneObject();
    void signalsInOrder();

    void availableWndPos_data();
    void availableWndPos();
};

void TstQmlHelper::instanceIsOneObject()
{
    QmlHelper* hub = QmlHelper::Instance();
    QVERIFY(hub);
    QCOMPARE(QmlHelper::Instance(), hub);
    QCOMPARE(hub->parent(), nullptr);
    QCOMPARE(hub->thread(), QThread::currentThread());
    QCOMPARE(QString::fromLatin1(hub->metaObject()
                                     ->classInfo(hub->metaObject()->indexOfClassInfo("QML.Element"))
                                     .value()),
             QStringLiteral("QmlHelper"));
}

// QML and the application connect to these by name and signature.
void TstQmlHelper::signalsInOrder()
{
    const QStringList expected {
        "sigSaveImage2FolderDone(QString)",
        "sigDirectPasteStart()",
        "sigDirectPasteEnd()",
        "sigUpdateAppTheme(bool)",
        "sigUpdateTrayIcon(bool)",
        "sigUpdateGShortcutEnable(bool)",
        "sigRestart()",
        "sigQuitApp()",
        "sigPauseChanged(bool)",
        "sigUpdateDetails()",
        "sigPreviewWithOcellus()",
        "sigGotoFirstIndex()",
        "sigCurItemMd5Changed(QString)",
        "sigShowTrayText(QString)",
        "sigShowToastText(QObject*,QString)",
        "sigShowWnd(bool)",
        "sigShowWndMain(bool)",
        "sigShowWndPin(bool)",
        "sigHideWnd()",
        "sigCloseWnd()",
        "sigWndVisibleChanged(bool,QObject*)",
        "sigShowSubWnd(QString,QString,QString)",
        "sigMenuStayOnTop(bool)",
        "sigMenuSettings()",
        "sigMenuReport()",
        "sigMenuAbout()",
        "sigMenuOcellus()",
        "sigMenuCheckUpdate()",
    };
    const QStringList expectedNames {
        "is_dark_theme", "is_visible",      "enable",  "is_paused", "md5", "text", "obj",
        "msg",           "hide_when_match", "qml_url", "title",     "key", "c",    "path",
    };

    const QMetaObject* meta = &QmlHelper::staticMetaObject;
    QStringList actual;
    QSet<QString> parameterNames;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        QVERIFY(method.returnType() == QMetaType::Void);
        // A default argument adds a shorter clone of the same signal.
        if (method.attributes() & QMetaMethod::Cloned)
            continue;
        actual << QString::fromLatin1(method.methodSignature());
        for (const QByteArray& name : method.parameterNames())
            parameterNames << QString::fromLatin1(name);
    }
    QCOMPARE(actual, expected);
    QCOMPARE(parameterNames, QSet<QString>(expectedNames.begin(), expectedNames.end()));

    // sigShowWndMain and sigShowWndPin may be raised without their argument.
    QVERIFY(meta->indexOfSignal("sigShowWndMain()") >= 0);
    QVERIFY(meta->indexOfSignal("sigShowWndPin()") >= 0);
    QCOMPARE(meta->indexOfSignal("sigShowWnd()"), -1);
}

void TstQmlHelper::availableWndPos_data()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(QGuiApplication::screens().size() == 1);
    const QSize size(300, 200);
    const auto centred = [&](const QSize& s) {
        return QRect(QPoint(area.x() + (area.width() - s.width()) / 2,
                            area.y() + (area.height() - s.height()) / 2),
                     s);
    };

    QTest::addColumn<QPoint>("pt");
    QTest::addColumn<QSize>("sz");
    QTest::addColumn<QRect>("expected");

    QTest::newRow("never stored: centred 600x450")
        << QPoint(0, 0) << QSize(0, 0) << centred(QSize(600, 450));
    QTest::newRow("default size object: centred")
        << QPoint(0, 0) << QSize() << centred(QSize(600, 450));
    QTest::newRow("inside stays") << QPoint(area.x() + 40, area.y() + 30) << size
                                  << QRect(QPoint(area.x() + 40, area.y() + 30), size);
    // A window the user put at the left or top edge stays there.
    QTest::newRow("x = 0 kept") << QPoint(0, 50) << size << QRect(QPoint(0, 50), size);
    QTest::newRow("y = 0 kept") << QPoint(70, 0) << size << QRect(QPoint(70, 0), size);
    QTest::newRow("top-left corner kept") << QPoint(0, 0) << size << QRect(QPoint(0, 0), size);
    QTest::newRow("zero size at a stored place")
        << QPoint(40, 30) << QSize(0, 0) << QRect(QPoint(40, 30), QSize(600, 450));
    QTest::newRow("right of all screens")
        << QPoint(area.right() + 500, 40) << size
        << QRect(QPoint(area.x() + area.width() - size.width(), 40), size);
    QTest::newRow("below all screens")
        << QPoint(40, area.bottom() + 500) << size
        << QRect(QPoint(40, area.y() + area.height() - size.height()), size);
    QTest::newRow("left of all screens")
        << QPoint(area.left() - 900, 40) << size << QRect(QPoint(area.left(), 40), size);
    QTest::newRow("above all screens")
        << QPoint(40, area.top() - 900) << size << QRect(QPoint(40, area.top()), size);
    QTest::newRow("larger than the screens")
        << QPoint(40, 30) << QSize(area.width() + 100, area.height() + 100)
        << QRect(QPoint(area.left(), area.top()), area.size());
}

void TstQmlHelper::availableWndPos()
{
    QFETCH(QPoint, pt);
    QFETCH(QSize, sz);
    QFETCH(QRect, expected);
    QCOMPARE(QmlHelper::Instance()->getAvailableWndPos(pt, sz), expected);
}

QTEST_MAIN(TstQmlHelper)
#include "tst_qmlhelper.moc"
