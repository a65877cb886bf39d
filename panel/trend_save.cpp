// SPDX-License-Identifier: MIT
// The trend window's "Save image...": the name asked for, the picture written whole or not at
// all, and a failure told as the core words it.
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <chrono>

#include "panel/TrendWindow.h"
#include "panel/message_box.h"

namespace panel {
namespace {

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), text.size()); }

}  // namespace

void TrendWindow::SaveImage() {
    QString path;
    if (ask_) {
        path = ask_(this);
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
    } else {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        const QString name = Text(core::DefaultImageName(std::chrono::system_clock::now()));
        // Qt's own dialog adds the suffix before it asks whether to overwrite: a desktop's
        // dialog may ask about "report" and hand back "report" for us to make "report.png".
        QFileDialog dialog(this, QStringLiteral("Save image"), QDir(folder).filePath(name),
                           QStringLiteral("PNG images (*.png)"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("png"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            path = dialog.selectedFiles().constFirst();
        }
    }
    if (path.isEmpty()) return;
    if (const QString why = SaveImageTo(path); !why.isEmpty()) {
        const core::SaveFailure failure =
            core::ImageNotSaved(QDir::toNativeSeparators(path).toStdString(), why.toStdString());
        ShowPlainBox(this, QMessageBox::Warning, Text(failure.title),
                     Text(failure.text + "\n\n" + failure.reason));
    }
}

QString TrendWindow::SaveImageTo(const QString& path) {
    QFileInfo target(path);
    // A link is followed: the file it names is the one replaced.
    if (target.isSymLink() && target.exists()) target = QFileInfo(target.canonicalFilePath());
    // Only a plain file is ever written: opening a FIFO would wait for a reader, and a device is
    // no place for a picture. stat() waits on neither.
    if (target.exists() && !target.isFile()) {
        return target.isDir() ? QStringLiteral("it is a folder")
                              : QStringLiteral("it is not a regular file");
    }
    // Encoded first, so that only the file can fail, then written whole beside the target and
    // renamed over it: a failure leaves the old image as it was.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !grab().save(&buffer, "PNG")) {
        return QStringLiteral("it could not be encoded");
    }
    QSaveFile file(target.filePath());
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(png) != png.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit()) return file.errorString();
    return {};
}

}  // namespace panel
