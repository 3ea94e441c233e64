// The program's command table: the names skins give their commands, the ids windows answer, and the keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// One command: skins name it, windows answer its id. A key code of 0 means no
// accelerator; modifiers are the skin's bits (kSkinAlt, kSkinCtrl, kSkinShift).
struct SkinCommandRow {
    const char* name;
    int32_t id;
    int64_t keyCode;
    int64_t modifiers;
};

// Every row, in the order they are registered. Immutable; any thread.
std::span<const SkinCommandRow> GetSkinCommandRows();

// Adds every row to the current skin. Called once, after the skin loader is
// made and before its pack is read: elements take their ids while they are
// built. A name already present keeps its first row. GUI thread.
void RegisterSkinCommands();
