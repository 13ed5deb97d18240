// Whether the window is busy with a long operation (an import, an export,
// an archive, a paste, the delete of a tree, a write-back). Such an
// operation lets events through while it runs; as long as it holds the
// busy state the list, the import buttons, the login, the logout and a
// second start's files wait for its end, so that nothing lands in the
// folder it has moved to.
#pragma once

#include <QObject>

class TBusyState : public QObject {
    Q_OBJECT
public:
    explicit TBusyState(QObject* parent = nullptr) : QObject(parent) {}

    bool busy() const { return FHolds > 0; }

    // Held for the time of one operation; holds nest, and the busy state
    // ends with the last one.
    class THold {
    public:
        explicit THold(TBusyState& state);
        ~THold();
        THold(const THold&) = delete;
        THold& operator=(const THold&) = delete;

    private:
        TBusyState& FState;
    };

signals:
    void busyChanged(bool busy);

private:
    int FHolds = 0;
};
