// Forms of the spooler: the standard forms in paper-code order (a standard form's
// position in EnumFormsW is its DMPAPER code minus one), followed by the forms
// users added. Standard forms are built in and cannot be changed or deleted.
#include "store/forms.h"

#include "store/spooler_internal.h"

namespace kelv::platform::store {

// Sizes in thousandths of a millimetre, portrait width by height.
const StandardForm kStandardForms[kStandardFormCount] = {
    {DMPAPER_LETTER, u"Letter", 215900, 279400},
    {DMPAPER_LETTERSMALL, u"Letter Small", 215900, 279400},
    {DMPAPER_TABLOID, u"Tabloid", 279400, 431800},
    {DMPAPER_LEDGER, u"Ledger", 431800, 279400},
    {DMPAPER_LEGAL, u"Legal", 215900, 355600},
    {DMPAPER_STATEMENT, u"Statement", 139700, 215900},
    {DMPAPER_EXECUTIVE, u"Executive", 184150, 266700},
    {DMPAPER_A3, u"A3", 297000, 420000},
    {DMPAPER_A4, u"A4", 210000, 297000},
    {DMPAPER_A4SMALL, u"A4 Small", 210000, 297000},
    {DMPAPER_A5, u"A5", 148000, 210000},
    {DMPAPER_B4, u"B4 (JIS)", 257000, 364000},
    {DMPAPER_B5, u"B5 (JIS)", 182000, 257000},
    {DMPAPER_FOLIO, u"Folio", 215900, 330200},
    {DMPAPER_QUARTO, u"Quarto", 215000, 275000},
    {DMPAPER_10X14, u"10x14", 254000, 355600},
    {DMPAPER_11X17, u"11x17", 279400, 431800},
    {DMPAPER_NOTE, u"Note", 215900, 279400},
    {DMPAPER_ENV_9, u"Envelope #9", 98425, 225425},
    {DMPAPER_ENV_10, u"Envelope #10", 104775, 241300},
    {DMPAPER_ENV_11, u"Envelope #11", 114300, 263525},
    {DMPAPER_ENV_12, u"Envelope #12", 120650, 279400},
    {DMPAPER_ENV_14, u"Envelope #14", 127000, 292100},
    {DMPAPER_CSHEET, u"C size sheet", 431800, 558800},
    {DMPAPER_DSHEET, u"D size sheet", 558800, 863600},
    {DMPAPER_ESHEET, u"E size sheet", 863600, 1117600},
    {DMPAPER_ENV_DL, u"Envelope DL", 110000, 220000},
    {DMPAPER_ENV_C5, u"Envelope C5", 162000, 229000},
    {DMPAPER_ENV_C3, u"Envelope C3", 324000, 458000},
    {DMPAPER_ENV_C4, u"Envelope C4", 229000, 324000},
    {DMPAPER_ENV_C6, u"Envelope C6", 114000, 162000},
    {DMPAPER_ENV_C65, u"Envelope C65", 114000, 229000},
    {DMPAPER_ENV_B4, u"Envelope B4", 250000, 353000},
    {DMPAPER_ENV_B5, u"Envelope B5", 176000, 250000},
    {DMPAPER_ENV_B6, u"Envelope B6", 176000, 125000},
    {DMPAPER_ENV_ITALY, u"Envelope", 110000, 230000},
    {DMPAPER_ENV_MONARCH, u"Envelope Monarch", 98425, 190500},
    {DMPAPER_ENV_PERSONAL, u"6 3/4 Envelope", 92075, 165100},
    {DMPAPER_FANFOLD_US, u"US Std Fanfold", 377825, 279400},
    {DMPAPER_FANFOLD_STD_GERMAN, u"German Std Fanfold", 215900, 304800},
    {DMPAPER_FANFOLD_LGL_GERMAN, u"German Legal Fanfold", 215900, 330200},
    {DMPAPER_ISO_B4, u"B4 (ISO)", 250000, 353000},
    {DMPAPER_JAPANESE_POSTCARD, u"Japanese Postcard", 100000, 148000},
};

namespace {

// One shape for built-in and user forms, so both can be packed by the same code. FORM_USER is the
// default because rows read from the store do not set the flags.
struct FormRow {
    DWORD flags = FORM_USER;
    std::u16string name;
    SIZEL size{};
    RECTL area{};
};

// The table has no margins, so the imageable area is the whole sheet: Letter gets 0, 0, 215900,
// 279400.
FormRow Standard(const StandardForm& f) {
    return FormRow{FORM_BUILTIN, f.name, SIZEL{f.width, f.height}, RECTL{0, 0, f.width, f.height}};
}

// Both sides are folded, so names match by the same rule as the fold column in the store. The
// result points into the static table and needs no lock or release.
const StandardForm* FindStandard(std::u16string_view name) {
    std::u16string fold = FoldName(name);
    for (const StandardForm& f : kStandardForms)
        if (FoldName(f.name) == fold) return &f;
    return nullptr;
}

// Appends to rows: all user forms in id order if the name is empty, otherwise those whose folded
// name matches. Finding none is still ERROR_SUCCESS, so a caller looking for one form has to test
// for an empty result. The callers hold db.mutex.
DWORD LoadUserForms(Database& db, std::u16string_view only, std::vector<FormRow>* rows) {
    Stmt s(db, only.empty() ? "SELECT name, cx, cy, left, top, right, bottom FROM forms ORDER BY id"
                            : "SELECT name, cx, cy, left, top, right, bottom FROM forms WHERE fold = ?1");
    if (!s.ok()) return s.prepare_error();
    // Kept in a local that outlasts the stepping, so the bound text stays in place while the query
    // runs.
    std::u16string fold = FoldName(only);
    if (!only.empty()) s.Bind(1, fold);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        FormRow row;
        row.name = s.Text(0);
        row.size = SIZEL{static_cast<LONG>(s.Int(1)), static_cast<LONG>(s.Int(2))};
        row.area = RECTL{static_cast<LONG>(s.Int(3)), static_cast<LONG>(s.Int(4)),
                         static_cast<LONG>(s.Int(5)), static_cast<LONG>(s.Int(6))};
        rows->push_back(std::move(row));
    }
    // The loop ends on the first result that is not a row, and SQLITE_DONE alone means the list is
    // complete. After an error the rows read so far are still in the vector, so callers must go by
    // the code.
    return rc == SQLITE_DONE ? ERROR_SUCCESS : WinError(rc, false);
}

// Every form added to the store, answered from this process's last read while nothing was
// committed to the store since: a print lists the forms in several of its modules.
DWORD LoadAllUserForms(Database& db, std::vector<FormRow>* rows) {
    // Created before the query, so that its later answer on whether the rows may be held covers
    // the whole time of the read.
    const HeldRead read(db);
    if (read.marked()) {
        // This asks whether a list is held, not whether it has entries: a held empty list also
        // answers without a query.
        if (db.held_forms) {
            for (const StoredForm& form : *db.held_forms)
                rows->push_back(FormRow{FORM_USER, form.name, form.size, form.area});
            return ERROR_SUCCESS;
        }
    }
    // The vector may already have rows in it. EnumFormsW puts the 43 standard forms in first, so
    // had is 43 and the copy below starts at index 43; without it the built-in forms would be held
    // as user forms and show up twice in the next listing.
    const size_t had = rows->size();
    if (DWORD code = LoadUserForms(db, u"", rows); code != ERROR_SUCCESS) return code;
    if (read.Holdable()) {
        std::vector<StoredForm> held;
        for (size_t i = had; i < rows->size(); ++i)
            held.push_back(StoredForm{(*rows)[i].name, (*rows)[i].size, (*rows)[i].area});
        db.held_forms = std::move(held);
    }
    return ERROR_SUCCESS;
}

// Runs in both passes of PackInto. The name goes to the packer in both, so that its space is
// counted when measuring; the return then comes before record is touched, which is null in the
// measuring pass of EnumFormsW.
void PackForm(const FormRow& form, LPBYTE record, Packer& packer, bool write) {
    LPWSTR name = packer.String(form.name);
    if (!write) return;
    FORM_INFO_1W info{};
    info.Flags = form.flags;
    info.pName = name;
    info.Size = form.size;
    info.ImageableArea = form.area;
    // Copying bytes avoids any demand on the alignment of the caller's buffer.
    std::memcpy(record, &info, sizeof(info));
}

// Checks a caller's form: a name, a positive size and an imageable area inside it.
DWORD CheckForm(const FORM_INFO_1W* form) {
    // The caller has already checked that form itself is not null.
    std::u16string_view name = View(form->pName);
    if (name.empty() || name.size() > KELV_REG_MAX_KEY_NAME) return ERROR_INVALID_FORM_NAME;
    const SIZEL& size = form->Size;
    const RECTL& area = form->ImageableArea;
    if (size.cx <= 0 || size.cy <= 0) return ERROR_INVALID_FORM_SIZE;
    // Edges may touch the sheet: right equal to cx passes, so a 210000 wide form may have an area
    // from 0 to 210000. An area with no width or height is refused, as is one that starts below
    // zero.
    if (area.left < 0 || area.top < 0 || area.left >= area.right || area.top >= area.bottom ||
        area.right > size.cx || area.bottom > size.cy)
        return ERROR_INVALID_FORM_SIZE;
    return ERROR_SUCCESS;
}

// Hands out a shared reference, so the database stays alive for the rest of the call even if the
// printer handle is closed meanwhile. The exported functions call this first, which makes a bad
// handle the error reported ahead of other bad arguments.
DWORD FormsDatabase(HANDLE printer, std::shared_ptr<Database>* db) {
    auto h = LookupPrinter(printer);
    if (!h) return ERROR_INVALID_HANDLE;
    *db = h->db;
    return ERROR_SUCCESS;
}

// What a change of forms needs: a user form name and an administrator.
DWORD ChangeCheck(std::u16string_view name) {
    // The name is judged before the rights, so a built-in form gives ERROR_INVALID_PARAMETER to an
    // administrator and to others alike.
    if (name.empty()) return ERROR_INVALID_FORM_NAME;
    if (FindStandard(name)) return ERROR_INVALID_PARAMETER;  // built-in forms stay as they are
    if (!IsAdministrator() || AccessDeniedOn()) return ERROR_ACCESS_DENIED;
    if (WriteFaultOn()) return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
}

}  // namespace
}  // namespace kelv::platform::store

using namespace kelv::platform;
using namespace kelv::platform::store;

// Lists the standard forms and then the user forms as FORM_INFO_1W records. A caller can ask for
// the space needed with a null buffer and size 0.
WINBASEAPI BOOL WINAPI EnumFormsW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                                  LPDWORD returned) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        std::shared_ptr<Database> db;
        if (DWORD code = FormsDatabase(printer, &db); code != ERROR_SUCCESS) return Fail(code);
        if (level != 1) return Fail(ERROR_INVALID_LEVEL);
        if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
        if (!buffer && size) return Fail(ERROR_INVALID_USER_BUFFER);
        *returned = 0;
        std::vector<FormRow> rows;
        for (const StandardForm& f : kStandardForms) rows.push_back(Standard(f));
        {
            // The lock covers the read alone. The rows own copies of their names, so packing can
            // go on without it.
            std::lock_guard lock(db->mutex);
            if (DWORD code = LoadAllUserForms(*db, &rows); code != ERROR_SUCCESS) return Fail(code);
        }
        // The fixed part is one record for each form, laid out as an array at the start of the
        // buffer: with 43 standard and 2 user forms that is 45 records. Record i is found by its
        // index, so the names must stay out of this area.
        BOOL ok = PackInto(buffer, size, needed, sizeof(FORM_INFO_1W) * rows.size(),
                           [&](Packer& packer, bool write) {
                               // The measuring pass has no buffer to point into.
                               for (size_t i = 0; i < rows.size(); ++i)
                                   PackForm(rows[i], write ? buffer + i * sizeof(FORM_INFO_1W) : nullptr,
                                            packer, write);
                           });
        // Set on success only; after a failure the caller sees the 0 stored above.
        if (ok) *returned = static_cast<DWORD>(rows.size());
        return ok;
    });
}

// Looks up one form by name, built-in forms first. Those come from the constant table, so the lock
// is taken just for a search in the store.
WINBASEAPI BOOL WINAPI GetFormW(HANDLE printer, LPWSTR name, DWORD level, LPBYTE buffer, DWORD size,
                                LPDWORD needed) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        std::shared_ptr<Database> db;
        if (DWORD code = FormsDatabase(printer, &db); code != ERROR_SUCCESS) return Fail(code);
        if (level != 1) return Fail(ERROR_INVALID_LEVEL);
        if (!needed) return Fail(ERROR_INVALID_PARAMETER);
        if (!buffer && size) return Fail(ERROR_INVALID_USER_BUFFER);
        std::u16string_view wanted = View(name);
        if (wanted.empty()) return Fail(ERROR_INVALID_FORM_NAME);
        std::vector<FormRow> rows;
        if (const StandardForm* f = FindStandard(wanted)) {
            rows.push_back(Standard(*f));
        } else {
            std::lock_guard lock(db->mutex);
            if (DWORD code = LoadUserForms(*db, wanted, &rows); code != ERROR_SUCCESS) return Fail(code);
        }
        // The query succeeded but matched nothing, so the name is unknown.
        if (rows.empty()) return Fail(ERROR_INVALID_FORM_NAME);
        return PackInto(buffer, size, needed, sizeof(FORM_INFO_1W),
                        [&](Packer& packer, bool write) { PackForm(rows[0], buffer, packer, write); });
    });
}

// Stores a new user form. The arguments are checked before the lock is taken, and the insert runs
// in its own transaction.
WINBASEAPI BOOL WINAPI AddFormW(HANDLE printer, DWORD level, LPBYTE form) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        std::shared_ptr<Database> db;
        if (DWORD code = FormsDatabase(printer, &db); code != ERROR_SUCCESS) return Fail(code);
        if (level != 1) return Fail(ERROR_INVALID_LEVEL);
        if (!form) return Fail(ERROR_INVALID_PARAMETER);
        const auto* info = reinterpret_cast<const FORM_INFO_1W*>(form);
        if (DWORD code = CheckForm(info); code != ERROR_SUCCESS) return Fail(code);
        std::u16string_view name = View(info->pName);
        // Has to come before ChangeCheck, which would answer ERROR_INVALID_PARAMETER for the same
        // built-in name; adding a name that is taken reports ERROR_FILE_EXISTS, as for a user form
        // below.
        if (FindStandard(name)) return Fail(ERROR_FILE_EXISTS);
        if (DWORD code = ChangeCheck(name); code != ERROR_SUCCESS) return Fail(code);
        // Lock, transaction and statement are declared in this order so that an early return
        // destroys them in reverse: the statement goes first, then the transaction, and the mutex
        // is released last.
        std::lock_guard lock(db->mutex);
        Transaction tx(*db);
        if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return Fail(code);
        Stmt s(
            *db,
            "INSERT INTO forms(name, fold, cx, cy, left, top, right, bottom) VALUES(?1, ?2, ?3, ?4, ?5, ?6, "
            "?7, ?8)");
        if (!s.ok()) return Fail(s.prepare_error());
        std::u16string fold = FoldName(name);
        s.Bind(1, name);
        s.Bind(2, fold);
        s.Bind(3, info->Size.cx);
        s.Bind(4, info->Size.cy);
        s.Bind(5, info->ImageableArea.left);
        s.Bind(6, info->ImageableArea.top);
        s.Bind(7, info->ImageableArea.right);
        s.Bind(8, info->ImageableArea.bottom);
        int rc = s.Step();
        // SQLite can return an extended code, with the basic one in the low byte: a unique
        // violation, 2067, masked with 0xff gives 19, which is SQLITE_CONSTRAINT. Comparing rc
        // directly would miss it and report a duplicate name as a general error.
        if ((rc & 0xff) == SQLITE_CONSTRAINT) return Fail(ERROR_FILE_EXISTS);
        if (rc != SQLITE_DONE) return Fail(WinError(rc, true));
        if (DWORD code = tx.Commit(); code != ERROR_SUCCESS) return Fail(code);
        return TRUE;
    });
}

// Changes the size and area of a user form found by the name argument. The name inside the record
// must pass CheckForm too but is not stored, so a form cannot be renamed this way.
WINBASEAPI BOOL WINAPI SetFormW(HANDLE printer, LPWSTR name, DWORD level, LPBYTE form) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        std::shared_ptr<Database> db;
        if (DWORD code = FormsDatabase(printer, &db); code != ERROR_SUCCESS) return Fail(code);
        if (level != 1) return Fail(ERROR_INVALID_LEVEL);
        if (!form) return Fail(ERROR_INVALID_PARAMETER);
        const auto* info = reinterpret_cast<const FORM_INFO_1W*>(form);
        if (DWORD code = ChangeCheck(View(name)); code != ERROR_SUCCESS) return Fail(code);
        if (DWORD code = CheckForm(info); code != ERROR_SUCCESS) return Fail(code);
        std::lock_guard lock(db->mutex);
        Transaction tx(*db);
        if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return Fail(code);
        Stmt s(*db,
               "UPDATE forms SET cx = ?2, cy = ?3, left = ?4, top = ?5, right = ?6, bottom = ?7 WHERE fold = "
               "?1");
        if (!s.ok()) return Fail(s.prepare_error());
        std::u16string fold = FoldName(View(name));
        // The numbers in the SQL decide the binding, so ?1 is the folded name although it stands
        // last in the statement.
        s.Bind(1, fold);
        s.Bind(2, info->Size.cx);
        s.Bind(3, info->Size.cy);
        s.Bind(4, info->ImageableArea.left);
        s.Bind(5, info->ImageableArea.top);
        s.Bind(6, info->ImageableArea.right);
        s.Bind(7, info->ImageableArea.bottom);
        if (int rc = s.Step(); rc != SQLITE_DONE) return Fail(WinError(rc, true));
        // An UPDATE that matches no row also ends in SQLITE_DONE, so the change count is what
        // tells an unknown name. It must be read before another statement changes rows on this
        // connection.
        if (sqlite3_changes(db->handle()) == 0) return Fail(ERROR_INVALID_FORM_NAME);
        if (DWORD code = tx.Commit(); code != ERROR_SUCCESS) return Fail(code);
        return TRUE;
    });
}

// Removes a user form by its folded name. There is no record to check, so ChangeCheck alone guards
// the call, and it keeps the built-in names from reaching the store.
WINBASEAPI BOOL WINAPI DeleteFormW(HANDLE printer, LPWSTR name) {
    return Guarded(static_cast<BOOL>(FALSE), true, [&]() -> BOOL {
        std::shared_ptr<Database> db;
        if (DWORD code = FormsDatabase(printer, &db); code != ERROR_SUCCESS) return Fail(code);
        if (DWORD code = ChangeCheck(View(name)); code != ERROR_SUCCESS) return Fail(code);
        std::lock_guard lock(db->mutex);
        Transaction tx(*db);
        if (DWORD code = tx.Begin(); code != ERROR_SUCCESS) return Fail(code);
        Stmt s(*db, "DELETE FROM forms WHERE fold = ?1");
        if (!s.ok()) return Fail(s.prepare_error());
        std::u16string fold = FoldName(View(name));
        s.Bind(1, fold);
        if (int rc = s.Step(); rc != SQLITE_DONE) return Fail(WinError(rc, true));
        // Deleting a form that does not exist is an error and not a silent success; the function
        // returns before the commit.
        if (sqlite3_changes(db->handle()) == 0) return Fail(ERROR_INVALID_FORM_NAME);
        if (DWORD code = tx.Commit(); code != ERROR_SUCCESS) return Fail(code);
        return TRUE;
    });
}
