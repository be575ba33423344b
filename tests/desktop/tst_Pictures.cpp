/*
 * Checks the loading of picture files into pixmaps and labels, and the banner box that shows a
 * poster picture lying beside a movie file. The tests write small pictures of one colour into a
 * temporary directory, load them, and recognise the result by its size and the colour of chosen
 * pixels. Loading reports failure by throwing, whereas the box quietly falls back to an empty
 * banner. All tests share the one directory, so file names have to differ wherever a leftover file
 * could change a result.
 */
#include "desktop/ErrorReport.h"
#include "desktop/MovieBox.h"
#include "desktop/Pictures.h"

#include <QImageWriter>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

using namespace zarvo::desktop;

class TestPictures : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // The format is passed apart from the name, so a file's content can disagree with its
    // extension. A failed write ends the whole run with qFatal, as later checks would mean
    // nothing.
    QString writeImage(const QString& name, const QByteArray& format, QColor colour, QSize size = {16, 16})
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir_.filePath(name);
        QImageWriter writer(path, format);
        if (!writer.write(image))
            qFatal("cannot write %s: %s", qPrintable(path), qPrintable(writer.errorString()));
        return path;
    }

    // The file is flushed and closed when f goes out of scope, so it is complete by the time the
    // caller uses the path.
    QString writeBytes(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        f.write(bytes);
        return path;
    }

    // Qt writes no GIF: a 1 x 1 picture of the given colour, by hand.
    QString writeGif(const QString& name, QColor colour)
    {
        // The lengths are spelled out because the data holds zero bytes: without the 13, the array
        // would end at the first zero and keep 7 bytes.
        QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
        gif += char(colour.red());
        gif += char(colour.green());
        gif += char(colour.blue());
        gif += QByteArray("\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 19);
        return writeBytes(name, gif);
    }

    static QColor centre(const QPixmap& p) { return p.toImage().pixelColor(p.width() / 2, p.height() / 2); }

private slots:
    // Fails if a test left an uncaptured report behind, so a missing or broken poster must not
    // raise one either.
    void cleanup() { QVERIFY(takeUnexpectedReportsForTesting().isEmpty()); }

    void knownKindsLoad_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("bmp") << "a.bmp" << QByteArray("bmp");
        QTest::newRow("ico") << "b.ico" << QByteArray("ico");
        QTest::newRow("png") << "c.png" << QByteArray("png");
        QTest::newRow("jpg") << "d.jpg" << QByteArray("jpeg");
        QTest::newRow("jpeg") << "e.jpeg" << QByteArray("jpeg");
        // Extensions are matched without regard to case.
        QTest::newRow("upper case") << "F.PNG" << QByteArray("png");
        QTest::newRow("mixed case jpeg") << "g.JpEg" << QByteArray("jpeg");
        QTest::newRow("azerbaijani name") << "şəkil.png" << QByteArray("png");
    }
    void knownKindsLoad()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        const QString path = writeImage(name, format, Qt::red);
        const QPixmap picture = loadPicture(path);
        QCOMPARE(picture.size(), QSize(16, 16));
        const QColor c = centre(picture);
        QVERIFY2(c.red() > 240 && c.green() < 20 && c.blue() < 20, qPrintable(c.name()));  // jpeg is lossy

        QLabel label;
        LoadPictureWide(&label, path);
        QCOMPARE(label.pixmap().size(), QSize(16, 16));
    }

    void backslashesAreSeparators()
    {
        const QString path = writeImage("slash.png", "png", Qt::blue);
        QString windowsStyle = path;
        // Changes only the separator before the file name: "/tmp/x/slash.png" becomes
        // "/tmp/x\slash.png".
        windowsStyle.replace(dir_.path() + "/", dir_.path() + "\\");
        QCOMPARE(centre(loadPicture(windowsStyle)), QColor(Qt::blue));
    }

    void failuresSayWhyAndKeepThePicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // null: the file is not made
        QTest::addColumn<QString>("message");     // %1: the path
        QTest::newRow("emf") << "x.emf" << QByteArray("metafile") << "Unknown picture file extension (.emf)";
        // The message repeats the extension as written in the name, not in lower case.
        QTest::newRow("wmf") << "x.WMF" << QByteArray("metafile") << "Unknown picture file extension (.WMF)";
        QTest::newRow("xyz") << "x.xyz" << QByteArray("data") << "Unknown picture file extension (.xyz)";
        QTest::newRow("no extension") << "noext" << QByteArray("data") << "Unknown picture file extension (.)";
        QTest::newRow("missing png") << "gone.png" << QByteArray() << "Cannot open file \"%1\"";
        QTest::newRow("missing jpeg") << "gone.jpeg" << QByteArray() << "Cannot open file \"%1\"";
        QTest::newRow("not a png") << "bad.png" << QByteArray("plain text") << "Invalid picture file \"%1\"";
        // The extension picks the reader, so a valid PNG under a .jpg name is refused. The content
        // "png" is a marker for a real picture, not the bytes to write.
        QTest::newRow("png named jpg") << "wrong.jpg" << QByteArray("png") << "Invalid picture file \"%1\"";
    }
    void failuresSayWhyAndKeepThePicture()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QString path = dir_.filePath(name);
        // Null and empty differ here: a null content leaves the file unmade, which leads to
        // "Cannot open file" instead of "Invalid picture file".
        if (content == "png")
            writeImage(name, "png", Qt::yellow);
        else if (!content.isNull())
            writeBytes(name, content);

        QLabel label;
        // The label starts with a green picture, and after the failed load it must still show it:
        // the label may change only once the new picture has loaded.
        LoadPictureWide(&label, writeImage("old.png", "png", Qt::green));
        try {
            LoadPictureWide(&label, path);
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            // arg() is called only for texts with a %1, because Qt prints a warning when there is
            // no place to fill.
            QCOMPARE(QString::fromUtf8(e.what()), message.contains("%1") ? message.arg(path) : message);
        }
        QCOMPARE(centre(label.pixmap()), QColor(Qt::green));
    }

    void movieReadsBackExactly_data()
    {
        QTest::addColumn<QString>("movie");
        QTest::newRow("windows path") << "C:\\Program Files\\ZARVO\\flash\\reklam1.swf";
        QTest::newRow("unix path") << "/opt/zarvo/flash/reklam2.swf";
        QTest::newRow("empty") << "";
        QTest::newRow("blanks kept") << "  flash\\a b.swf  ";
        // The name must come back unchanged, so it may be neither cleaned as a path nor used as a
        // pattern in which %1 gets replaced.
        QTest::newRow("odd characters") << "flash\\\\ş ə ğ?*<>|\"%1.swf";
        QTest::newRow("no extension") << "intro";
    }
    void movieReadsBackExactly()
    {
        QFETCH(QString, movie);
        MovieBox box;
        box.setMovie(movie);
        QCOMPARE(box.Movie(), movie);
        QVERIFY(box.posterFile().isEmpty());  // nothing lies beside these
    }

    void posterBesideTheMovie()
    {
        MovieBox box;
        box.resize(200, 80);
        const QString png = writeImage("reklam1.png", "png", Qt::red, {40, 20});
        const QString gif = writeGif("reklam2.gif", Qt::blue);
        const QString bothPng = writeImage("reklam3.png", "png", Qt::green, {40, 20});
        writeGif("reklam3.gif", Qt::blue);

        QString movie = dir_.filePath("reklam1.swf");
        // The movie's path comes back with its backslash, while the poster's path has the plain
        // separators of the file that was found.
        movie.replace(dir_.path() + "/", dir_.path() + "\\");
        box.setMovie(movie);
        QCOMPARE(box.Movie(), movie);
        QCOMPARE(box.posterFile(), png);
        QCOMPARE(centre(box.pixmap()), QColor(Qt::red));

        box.setMovie(dir_.filePath("reklam2.swf"));
        QCOMPARE(box.posterFile(), gif);
        // A GIF is played as a QMovie, and a QLabel holds either a movie or a pixmap. The colour
        // is therefore read from a grab of the box, at the middle of its 200 x 80 pixels.
        QVERIFY(box.movie());
        QVERIFY(box.pixmap().isNull());
        QCOMPARE(box.grab().toImage().pixelColor(100, 40), QColor(Qt::blue));

        box.setMovie(dir_.filePath("reklam3.swf"));
        QCOMPARE(box.posterFile(), bothPng);  // png first
        // The movie of the previous poster must be gone too, not just covered by the new picture.
        QVERIFY(!box.movie());

        // No poster: the empty banner, the old picture gone.
        box.setMovie(dir_.filePath("reklam4.swf"));
        QVERIFY(box.posterFile().isEmpty());
        QVERIFY(box.pixmap().isNull());
        QVERIFY(!box.movie());

        // A broken poster is no poster.
        writeBytes("reklam5.png", "junk");
        box.setMovie(dir_.filePath("reklam5.swf"));
        QVERIFY(box.posterFile().isEmpty());
        // The movie's name is kept even though no poster could be shown for it.
        QCOMPARE(box.Movie(), dir_.filePath("reklam5.swf"));
    }

    void posterIsStretchedOverTheBox()
    {
        MovieBox box;
        box.resize(200, 80);
        // A square picture in a 200 x 80 box: scaled with its proportions kept it would be 80 x 80
        // and leave the sides bare. The pixels near two opposite corners are red only if it is
        // stretched both ways.
        writeImage("wide.png", "png", Qt::red, {10, 10});
        box.setMovie(dir_.filePath("wide.swf"));
        const QImage shot = box.grab().toImage();
        QCOMPARE(shot.pixelColor(2, 2), QColor(Qt::red));
        QCOMPARE(shot.pixelColor(197, 77), QColor(Qt::red));
    }
};

// Pixmaps and widgets need a running QApplication, which this macro creates before the tests
// start.
QTEST_MAIN(TestPictures)
#include "tst_Pictures.moc"
