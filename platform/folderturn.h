// The program's turn at a folder: a lock (flock) on the folder that the program's writers on
// this machine take while they do there what must not be done from two sides at once (looking
// for a free name and taking it; on FAT served by fusefat, any change at all).
//
// Turns are held by owners. The nested uses of one owner share its turn; two owners take turns
// as two processes do, also within one process. A conversion is one owner (TurnScope); outside
// any scope each thread is an owner of its own. A turn that another owner holds is waited for,
// at most TurnWaitLimit(); a stop (TurnStop) ends the wait at once. A turn that could not be had
// is noted for the thread (TakeTurnRefusal), and an owner in a scope does not wait for that
// folder again: its later uses there fail at once.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "fsutil.h"

namespace vc::fs {

// The longest wait for a turn: about half a minute.
std::chrono::milliseconds TurnWaitLimit();
// Sets it for the process (the test driver shortens it).
void SetTurnWaitLimit(std::chrono::milliseconds limit);

// An owner of turns: a conversion, a pass of the watch.
class TurnOwner {
public:
    TurnOwner() = default;
    TurnOwner(const TurnOwner&) = delete;
    TurnOwner& operator=(const TurnOwner&) = delete;

private:
    friend class FolderTurn;
    std::set<FileId> refused_;  // folders whose turn it could not have
};

// Makes owner the owner of the turns that this thread takes while this lives.
class TurnScope {
public:
    explicit TurnScope(TurnOwner& owner);
    ~TurnScope();
    TurnScope(const TurnScope&) = delete;
    TurnScope& operator=(const TurnScope&) = delete;

private:
    TurnOwner* previous_;
};

// Ends this thread's waits for a turn as soon as stop is set, while this lives.
class TurnStop {
public:
    explicit TurnStop(const std::atomic<bool>& stop);
    ~TurnStop();
    TurnStop(const TurnStop&) = delete;
    TurnStop& operator=(const TurnStop&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// The folder (its path, ending in '/') whose turn this thread last could not have, other than
// for a stop, and forgets it; "" when there is none.
std::string TakeTurnRefusal();

// The current owner's turn at the folder open at folder (any descriptor of it), for as long as
// this lives. held() is false when it could not be had: another owner kept it past the limit,
// the wait was stopped, or the store cannot lock the folder (flock on NFS needs write access).
class FolderTurn {
public:
    explicit FolderTurn(int folder);
    ~FolderTurn();
    FolderTurn(const FolderTurn&) = delete;
    FolderTurn& operator=(const FolderTurn&) = delete;
    bool held() const { return held_; }

private:
    TurnOwner* owner_ = nullptr;
    FileId folder_;
    bool held_ = false;
};

// Whether the folder open at folder lies on FAT served by fusefat, which breaks a folder that
// changes from two sides at once.
bool ServedByFusefat(int folder);

// The turn that a change to the folder open at folder needs: on fusefat the folder's turn, for
// as long as this lives; elsewhere none. ok() is false when the turn was needed and could not be
// had: then nothing may be changed there.
class ChangeTurn {
public:
    explicit ChangeTurn(int folder);
    bool ok() const { return !turn_ || turn_->held(); }

private:
    std::optional<FolderTurn> turn_;
};

}  // namespace vc::fs
