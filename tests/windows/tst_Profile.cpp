// The profile picture dialog: opened from the main window's picture, it previews a chosen or
// typed file, and "OK" stores the path and shows the picture in the main window; the next
// start shows it again only when the login is remembered.

#include "app/CreateForms.h"
#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/FileDialogs.h"
#include "portal/Endpoints.h"
#include "store/IniFile.h"
#include "support/WindowTest.h"
#include "windows/ClickImage.h"
#include "windows/Forms.h"
#include "windows/MainWindow.h"
#include "windows/ProfilePictureDialog.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace zarvo;
using windows::MainWindow;
using windows::ProfilePictureDialog;

class ProfileTest : public test::WindowTest {
    Q_OBJECT

private:
    ProfilePictureDialog* dialog() const { return forms_->profilePicture; }

    template <typename T = QWidget>
    T* control(const char* name) const
    {
        return test::child<T>(dialog(), name);
    }
    QLineEdit* edit1() const { return control<QLineEdit>("Edit1"); }
    QLabel* preview() const { return control<QLabel>("foto"); }
    QLabel* mainPicture() const { return main()->findChild<QLabel*>(QStringLiteral("foto")); }

    void start()
    {
        app::destroyForms(forms_);
        forms_ = app::createForms();
    }

    // As a click on the main window's picture.
    void open()
    {
        emit main()->findChild<windows::ClickImage*>(QStringLiteral("foto"))->clicked();
        QVERIFY(dialog()->isVisible());
    }

    void setRemembered(bool remembered) { ini().WriteString("Zarvo", "Yadda saxla", remembered ? "1" : "0"); }

    // A picture of its own size, so that where it shows can be told apart.
    QString picture(const QString& name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString path = file(name);
        if (!image.save(path))
            qFatal("cannot save %s", qPrintable(path));
        return path;
    }

private slots:
    void init()
    {
        test::setEndpoints([](portal::Endpoints& e) { e.mailDomain = QStringLiteral("mail.example"); });
        QVERIFY(makeFolder());
        desktop::FileDialogs::resetForTesting();
    }

    void cleanup()
    {
        endCase();
        QCOMPARE(desktop::FileDialogs::unansweredForTesting(), 0);
        desktop::FileDialogs::resetForTesting();
    }

    void controls()
    {
        start();
        QCOMPARE(dialog()->size(), QSize(292, 139));
        QCOMPARE(dialog()->windowTitle(), QStringLiteral("Profil Sekili"));
        QCOMPARE(preview()->size(), QSize(70, 65));
        QVERIFY(preview()->hasScaledContents());
        QCOMPARE(preview()->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(edit1()->text(), QString());
        QCOMPARE(control<QPushButton>("fayl")->text(), QStringLiteral("..."));
        QCOMPARE(control<QPushButton>("Button1")->text(), QStringLiteral("OK"));
        QCOMPARE(dialog()->skin.SkinFile(), QStringLiteral("Skins\\Opera_Standard.zip"));
    }

    void openingShowsStoredPictureOnlyWhenRemembered_data()
    {
        QTest::addColumn<QString>("remember");
        QTest::addColumn<bool>("shown");

        QTest::newRow("remembered") << "1" << true;
        QTest::newRow("not remembered") << "0" << false;
        QTest::newRow("anything but 1") << "yes" << false;
    }

    void openingShowsStoredPictureOnlyWhenRemembered()
    {
        QFETCH(QString, remember);
        QFETCH(bool, shown);

        const QString stored = picture(QStringLiteral("mən.png"), QSize(31, 29));
        ini().WriteString("Zarvo", "Yadda saxla", remember.toStdString());
        ini().WriteString("Zarvo", "Foto", stored.toStdString());
        start();
        // Typed at an earlier opening: gone at the next.
        edit1()->setText(QStringLiteral("/earlier/typed.png"));
        open();
        QCOMPARE(preview()->pixmap().size() == QSize(31, 29), shown);
        QCOMPARE(edit1()->text(), QString());
    }

    // "OK" stores the path whatever "Yadda saxla" holds; only a remembered login shows it
    // again at the next start.
    void okStoresAndShowsPicture_data()
    {
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<bool>("chosen");  // from the file dialog, else typed

        QTest::newRow("remembered, typed") << true << false;
        QTest::newRow("remembered, chosen") << true << true;
        QTest::newRow("not remembered, typed") << false << false;
    }

    void okStoresAndShowsPicture()
    {
        QFETCH(bool, remembered);
        QFETCH(bool, chosen);

        setRemembered(remembered);
        const QString path = picture(QStringLiteral("şəkil.png"), QSize(23, 17));
        start();
        const QSize defaultSize = mainPicture()->pixmap().size();
        main()->hide();
        open();
        if (chosen) {
            desktop::FileDialogs::queueAnswerForTesting(path);
            QTest::mouseClick(control<QPushButton>("fayl"), Qt::LeftButton);
            QCOMPARE(edit1()->text(), path);
        } else {
            edit1()->setText(path);
        }
        QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);

        QCOMPARE(QString::fromStdString(ini().ReadString("Zarvo", "Foto")), path);
        QCOMPARE(mainPicture()->pixmap().size(), QSize(23, 17));
        QVERIFY(main()->isVisible());
        QVERIFY(dialog()->isHidden());

        // The next start.
        start();
        QCOMPARE(mainPicture()->pixmap().size(), remembered ? QSize(23, 17) : defaultSize);
        open();
        QCOMPARE(preview()->pixmap().size() == QSize(23, 17), remembered);
    }

    void faylPreviews_data()
    {
        QTest::addColumn<bool>("pick");  // else the file dialog is cancelled over a typed path

        QTest::newRow("chosen") << true;
        QTest::newRow("typed, dialog cancelled") << false;
    }

    void faylPreviews()
    {
        QFETCH(bool, pick);

        const QString path = picture(QStringLiteral("ön baxış.png"), QSize(13, 11));
        start();
        open();
        if (pick) {
            desktop::FileDialogs::queueAnswerForTesting(path);
        } else {
            edit1()->setText(path);
            desktop::FileDialogs::queueAnswerForTesting(std::nullopt);
        }
        QTest::mouseClick(control<QPushButton>("fayl"), Qt::LeftButton);
        QCOMPARE(edit1()->text(), path);
        QCOMPARE(preview()->pixmap().size(), QSize(13, 11));
        // A preview stores nothing and leaves the main window alone.
        QCOMPARE(ini().ReadString("Zarvo", "Foto"), std::string());
        QVERIFY(mainPicture()->pixmap().size() != QSize(13, 11));
        QVERIFY(dialog()->isVisible());
    }

    void okWithoutFileDoesNothing_data()
    {
        QTest::addColumn<QString>("path");

        QTest::newRow("empty") << "";
        QTest::newRow("no such file") << "yoxdur.png";
        QTest::newRow("a folder") << "qovluq.png";
    }

    void okWithoutFileDoesNothing()
    {
        QFETCH(QString, path);

        QVERIFY(QDir(app_->path()).mkdir(QStringLiteral("qovluq.png")));
        setRemembered(true);
        const QByteArray before = test::contentOf(iniFile());
        start();
        const QSize mainSize = mainPicture()->pixmap().size();
        open();
        edit1()->setText(path.isEmpty() ? path : file(path));
        QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
        QVERIFY(dialog()->isVisible());
        QCOMPARE(test::contentOf(iniFile()), before);
        QCOMPARE(mainPicture()->pixmap().size(), mainSize);
    }

    // The file exists but is no picture: reported, nothing stored, so it can neither block
    // this dialog nor fail the next start.
    void nonPictureFileRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");

        QTest::newRow("text named png") << "qeyd.png" << QByteArray("bu şəkil deyil\n");
        QTest::newRow("damaged jpeg") << "pozuq.jpg" << QByteArray("\xFF\xD8\xFF\xE0 kəsik");
        QTest::newRow("unknown extension") << "sənəd.txt" << QByteArray("mətn");
        QTest::newRow("metafile") << "rəsm.wmf" << QByteArray("\xD7\xCD\xC6\x9A");
    }

    void nonPictureFileRefused()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);

        setRemembered(true);
        QVERIFY(test::writeFile(file(name), content));
        const QByteArray before = test::contentOf(iniFile());
        start();
        const QSize mainSize = mainPicture()->pixmap().size();
        open();
        edit1()->setText(file(name));

        desktop::ErrorCapture capture;
        QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
        QCOMPARE(capture.reports().size(), 1);
        QCOMPARE(test::contentOf(iniFile()), before);
        QCOMPARE(mainPicture()->pixmap().size(), mainSize);
        QVERIFY(dialog()->isVisible());

        // The preview of it is refused the same way and keeps its picture.
        const QSize previewSize = preview()->pixmap().size();
        desktop::FileDialogs::queueAnswerForTesting(std::nullopt);
        QTest::mouseClick(control<QPushButton>("fayl"), Qt::LeftButton);
        QCOMPARE(capture.reports().size(), 2);
        QCOMPARE(preview()->pixmap().size(), previewSize);
    }

    // A stored picture that can no longer be loaded: the start reports it, the dialog reports
    // it once and opens every time.
    void brokenStoredPictureDoesNotBlockDialog()
    {
        setRemembered(true);
        const QString path = picture(QStringLiteral("köhnə.png"), QSize(9, 9));
        ini().WriteString("Zarvo", "Foto", path.toStdString());
        QVERIFY(test::writeFile(path, "artıq şəkil deyil"));

        desktop::ErrorCapture capture;
        start();
        QCOMPARE(capture.takeAll().size(), 1);
        open();
        QCOMPARE(capture.takeAll().size(), 1);
        dialog()->hide();
        open();
        QCOMPARE(capture.reports().size(), 0);

        // A good picture chosen now replaces it for the next start.
        const QString fresh = picture(QStringLiteral("təzə.png"), QSize(19, 21));
        edit1()->setText(fresh);
        QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
        QVERIFY(dialog()->isHidden());
        start();
        QCOMPARE(capture.reports().size(), 0);
        QCOMPARE(mainPicture()->pixmap().size(), QSize(19, 21));
    }
};

QTEST_MAIN(ProfileTest)
#include "tst_Profile.moc"
