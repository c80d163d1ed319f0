// Values of any item value type held in a caller's 8-byte slot: their size, their
// reading as a number, storing into a slot and ordering. The slot holds numbers in its
// low bytes (little-endian) and, for strings and LOGFONTWs, a pointer.
#pragma once

#include "settings/items/item_types.h"
#include "win/wintypes.h"

namespace kelv::settings {

// 4 for types 1, 4, 5, 10; 2 for 2, 3; 1 for 8; 92 for 9; for 6 the given size, or with
// -1 the byte length of the string the slot points to, NUL included (0 for no string).
// 0 for any other type or a null slot.
LONG SizeOfTypedValue(const void* value_slot, ItemValueType type, LONG size);

// The slot as an unsigned 32-bit number (the same widening as GetTypedValueAsInt).
DWORD GetTypedValueAsUInt(ItemValueType type, const void* value_slot);

// Clears the low 32 bits of the slot, then stores 32 bits (1, 4, 5, 10), 16 bits (2, 3)
// or 8 bits (8) read from `value`; for type 6 `value` is the string pointer itself and
// fills all 8 bytes. FALSE for other types and null pointers.
[[nodiscard]] BOOL StoreTypedValue(ItemValueType type, void* value_slot, const void* value);

// 0 equal, 1 first greater, -1 first smaller; 2 when the type does not compare (9 and
// unknown types) or a slot (or, for strings, a string pointer) is null.
inline constexpr int kValuesNotComparable = 2;
int CompareTypedValues(ItemValueType type, const void* first, const void* second);

// The value as text in a buffer of `capacity` characters (NUL included): numbers in
// decimal by their type's signedness, strings copied and cut to fit. FALSE for a
// capacity of 0, a number that does not fit, or a type without a text form.
[[nodiscard]] BOOL FormatTypedValueText(ItemValueType type, const void* value_slot, WCHAR* buffer,
                                        size_t capacity);

// The string pointer held by a type-6 slot.
const WCHAR* SlotString(const void* value_slot);

}  // namespace kelv::settings
