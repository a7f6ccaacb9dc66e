// The account kernel's built-in wire values. The host hands the kernel its
// configured ones before first use; these stand until it does.
#pragma once

// The pack cipher's key.
inline constexpr char kAccountDefaultWireKey[] = "Tk,wbnlr";
// The session token a pack carries before a login has given one.
inline constexpr char kAccountDefaultToken[] = "7e3a91c04bd2f58e6a0c17d9b34f28e5";
