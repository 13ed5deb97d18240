// What the window tests share: a temporary folder with the vault's parent
// and the working directory, windows made on it, the window's controls
// found by their object names, and the user's gestures on the file list
// (selection, double-click, right-click, keys, header clicks, drops).
#pragma once

#include "ui/mainWindow.h"

#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <vector>

class QCheckBox;
class QMenu;
class QPushButton;
class QTreeWidget;
class TFileListPage;
class TFileListView;

void writeFile(const QString& path, const QByteArray& content);
// The bytes of a file; "<unreadable>" when it cannot be read.
QByteArray readAll(const QString& path);
void copyTree(const QString& from, const QString& to);
// The plain content of a vault file under a password, decrypted by way of
// the file scratch.
QByteArray storedContent(const QString& vaultFile, const QString& password, const QString& scratch);

// A temporary folder whose "work" is the current directory while it lives,
// with TEMP and XDG_RUNTIME_DIR at its "tmp".
class TWindowTestFolder {
public:
    TWindowTestFolder();
    ~TWindowTestFolder();
    TWindowTestFolder(const TWindowTestFolder&) = delete;
    TWindowTestFolder& operator=(const TWindowTestFolder&) = delete;

    QString path() const { return FDir.path(); }
    QString filePath(const QString& name) const { return FDir.filePath(name); }
    QString programFolder() const { return filePath(QStringLiteral("program")); }
    // The vault below "parent", with the delimiter.
    QString vaultRoot() const { return filePath(QStringLiteral("parent/[hortbox]/")); }
    // The sample vault copied into the vault's place.
    void copySampleVault() const;
    // A shown window on the vault whose parent folder "path.txt" names;
    // args follow the program's path on its command line. ui answers its
    // questions; the repeat of the first password into a vault without
    // entries is answered, unless repeatFirstPassword is false, with what
    // the password box holds (as a user who types it alike does), and ui
    // does not see it.
    std::unique_ptr<TMainWindow> makeWindow(TUserInterface& ui, QStringList args = {});
    bool repeatFirstPassword = true;
    // Files with these names and contents stored in the window's current
    // folder by a drop on its list (written beside, in a folder of their own).
    void store(TMainWindow& w, const QList<QPair<QString, QByteArray>>& files);

private:
    QTemporaryDir FDir;
    QString FOldCurrent;
    // The answers of the windows made, which live as long as this folder.
    std::vector<std::unique_ptr<TUserInterface>> FAnswers;
    int FSources = 0;
};

// The control of the window (or of a dialog) with this object name; the
// test program ends when there is none.
template <class T = QWidget> T* control(const QObject& parent, const QString& name) {
    T* found = parent.findChild<T*>(name);
    if (!found)
        qFatal("no control named %s", qPrintable(name));
    return found;
}
QPushButton* button(const QObject& parent, const QString& name);
QCheckBox* checkBox(const QObject& parent, const QString& name);
QString labelText(const QObject& parent, const QString& name);
TFileListPage& fileListPage(const TMainWindow& w);
TFileListView& fileList(const TMainWindow& w);
QTreeWidget* detailsView(const TMainWindow& w);
// The object name of the page shown: "loginPage", "fileListPage", "settingsPage".
QString currentPage(const TMainWindow& w);
// A vault folder made in the window's current folder, the list shown anew.
void createFolder(TMainWindow& w, const QString& name);

// The password typed and the login button clicked.
void login(TMainWindow& w, const QString& password);
// The captions the list shows, in order; the row of one caption (-1: none).
QStringList listCaptions(const TMainWindow& w);
int rowOf(const TMainWindow& w, const QString& caption);
// The entry with this caption alone selected (and current), or added to the selection.
void select(TMainWindow& w, const QString& caption);
void selectAlso(TMainWindow& w, const QString& caption);
// A double-click on the current entry; select and double-click; Backspace.
void doubleClickCurrent(TMainWindow& w);
void enter(TMainWindow& w, const QString& caption);
void goUp(TMainWindow& w);
// A right-click into the list: the menu it opened, nullptr for none (hidden again).
QMenu* rightClick(TMainWindow& w);
// A right-click and a click on the item text of the menu it opens.
void chooseMenuItem(TMainWindow& w, const QString& text);
// A click on the header of a column of the Details view.
void clickHeader(TMainWindow& w, int column);
// A drop of urls on the list as a file manager does it (a copy drop):
// whether the list took the drag's entry and the drop.
struct TDropResult {
    bool enterAccepted = false;
    bool dropAccepted = false;
};
TDropResult dropUrls(TMainWindow& w, const QList<QUrl>& urls);
// Local files dropped on the list.
void dropFiles(TMainWindow& w, const QStringList& paths);
