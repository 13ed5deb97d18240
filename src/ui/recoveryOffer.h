// After a login: working copies whose edits never reached the vault are
// offered to be written back ("wiederherstellen") or deleted ("verwerfen").
#pragma once

class TUserInterface;
class TVault;

// True when copies were written back (the folder shown may have changed).
bool offerRecovery(const TVault& vault, TUserInterface& ui);
