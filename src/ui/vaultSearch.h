// The search of the main page: a field above the file list that finds
// display names in the vault, below the folder shown or everywhere, as the
// user types, and the hits with their folders in the list's place. A hit
// chosen (double-click, Enter) is where the list goes, with that entry
// selected; Escape ends the search and brings the list back. Ctrl+F puts
// the keyboard into the field.
//
// The search reads the folders' tables itself (findEntries): the vault's
// position, on which the list and every command rely, stays where it is.
// While another operation holds the window busy no search runs (the last
// one asked for runs at that operation's end) and no hit is followed.
#pragma once

#include "ops/findEntries.h"

#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;
class QTreeView;
class TBusyState;
class TFileListView;
class TSearchHitsModel;
class TUserInterface;
class TVault;

// The pattern for what the user typed: a text with "*", "?" or "[" is a
// pattern as it stands; any other text stands for names that contain it.
QString searchPatternFor(const QString& typed);

class TVaultSearch : public QWidget {
    Q_OBJECT
public:
    // The debounce between the last key typed and the search.
    static constexpr int kTypingPauseMs = 150;

    // list is the page's file list, hidden while hits are shown; showFolder
    // rebuilds it for the vault's current folder.
    TVaultSearch(TVault& vault, TUserInterface& ui, TBusyState& busy, TFileListView& list,
                 std::function<void()> showFolder, QWidget* parent = nullptr);

    // The keyboard in the field, its text selected (Ctrl+F).
    void focusField();
    // True while hits (or the note that there are none) stand in the list's place.
    bool showingHits() const;
    // Searches for the field's text now, unless the window is busy: then at
    // the end of the running operation.
    void searchNow();
    // Ends the search: the field emptied, the list back (Escape).
    void endSearch();
    // The hits of the last search, in the order shown.
    const std::vector<TFoundEntry>& hits() const { return FHits; }
    // Goes to the folder of the hit in row and selects it there.
    void goToHit(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textTyped();
    void showHits();
    void showBusy(bool busy);

    TVault& FVault;
    TUserInterface& FUi;
    TBusyState& FBusy;
    TFileListView& FList;
    std::function<void()> FShowFolder;
    QLineEdit* FField;
    QComboBox* FScope;
    QWidget* FHitsPanel;
    QLabel* FHitsNote;
    QTreeView* FHitsView;
    TSearchHitsModel* FHitsModel;
    QTimer* FTypingPause;
    std::vector<TFoundEntry> FHits;
    bool FWaitingForIdle = false;
};
