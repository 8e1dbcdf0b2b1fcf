// The drawing database of the host and the few object classes the plug-in
// uses through the object interface.
//
// A drawing is a store of records: every object (entity, table record,
// dictionary, xrecord, anything read from a file) is an ordered list of
// (group code, value) tags, found by its stable handle. What the host does not
// understand stays as tags and is written back unchanged. The classes below
// (AcDbPolyline, AcDbHatch, AcDbXrecord, ...) are typed views on such a
// record: opened from an object id, read or changed, and closed again; close()
// writes a changed view back and frees the view object.
//
// Ownership of view objects follows the host convention: an object that is
// not in a database yet is the caller's (delete it); once appended, added or
// opened, the caller ends its use with close() and never deletes it.
//
// Two kinds of ids, deliberately different types: AcDbObjectId (object
// interface) and ads_name (entity data interface); acdbGetAdsName and
// acdbGetObjectId convert. Both stay valid while the database lives, also for
// erased objects.
#pragma once

#include "kanhost/ads.h"
#include "kanhost/extents.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace winport {
class FileReplacement;
}
class AcDbDatabase;
class AcDbObject;

namespace Acad {
enum ErrorStatus : int {
    eOk = 0,
    eInvalidInput = 3,
    eNotImplementedYet = 4,
    eNullObjectId = 5,
    eWasErased = 20,
    eNotOpenForWrite = 22,
    eKeyNotFound = 52,
    eDuplicateKey = 53,
    eInvalidAdsName = 54,
    eNotInDatabase = 56,
    eAlreadyInDb = 57,
    eWrongObjectType = 60,
    eNoDatabase = 61,
    eBadDxfSequence = 70,
    eFilerError = 80,
};
} // namespace Acad

namespace AcDb {
enum OpenMode { kForRead = 0, kForWrite = 1, kForNotify = 2 };
enum Poly2dType { k2dSimplePoly = 0 };
} // namespace AcDb

namespace kanhost {

using Handle = std::uint64_t;  // 0 is "no handle"

// The one table of group-code value classes. Result buffers, the DXF reader
// and writer, acutBuildList, entity data and xrecords all classify a code
// through group_value_kind(); nothing else decides how a value is typed.
enum class ValueKind : std::uint8_t {
    none,     // not a valid group code
    text,     // 0-9 (not 5), 100, 102, 300-309, 410-419, 430-439, 470-479, 999, 1000-1003
    handle,   // own handle and handle texts kept as text in the API: 5, 105, 320-329, 1005
    ename,    // references: -1, -2, 330-369, 390-399, 480-481 (entity names in the API)
    int16,    // 60-79, 170-179, 270-289, 370-389, 400-409, 1060-1070
    int32,    // 90-99, 420-429, 440-459, 1071
    int64,    // 160-169
    real,     // 38-59, 140-149, 460-469, 1040-1059 (and 20-37, 120-139, 220-239 alone)
    point,    // 10-18, 110-112, 210-213, 1010-1013 (x in the code, y in +10, z in +20)
    boolean,  // 290-299
    binary,   // 310-319, 1004 (hexadecimal in the file, ads_binary in the API)
};
ValueKind group_value_kind(int code);
// The RT value type of a result buffer carrying this group code's value.
short rb_type_of_group(int code);

struct Point3 {
    double x = 0, y = 0, z = 0;
};

// One (group code, value) pair of a record. Handles and references are kept
// as numbers (ValueKind handle/ename hold `h`); texts are wide. A reference
// that a file gave as a name (not a handle) keeps it in `s` with `h` 0: it is
// written back as it came and followed as a null reference.
// Bytes of a binary group: one pointer wide, as most tags hold none.
class Bytes {
public:
    Bytes() = default;
    Bytes(const Bytes& o) : v_(o.v_ ? std::make_unique<std::vector<unsigned char>>(*o.v_) : nullptr) {}
    Bytes(Bytes&&) noexcept = default;
    Bytes& operator=(const Bytes& o) {
        if (this != &o) v_ = o.v_ ? std::make_unique<std::vector<unsigned char>>(*o.v_) : nullptr;
        return *this;
    }
    Bytes& operator=(Bytes&&) noexcept = default;
    std::size_t size() const { return v_ ? v_->size() : 0; }
    bool empty() const { return size() == 0; }
    const unsigned char* data() const { return v_ ? v_->data() : nullptr; }
    const unsigned char* begin() const { return data(); }
    const unsigned char* end() const { return data() + size(); }
    void push_back(unsigned char b) { own().push_back(b); }
    template <class It>
    void assign(It first, It last) { own().assign(first, last); }
    bool operator==(const Bytes& o) const { return size() == o.size() && std::equal(begin(), end(), o.begin()); }
    bool operator!=(const Bytes& o) const { return !(*this == o); }

private:
    std::vector<unsigned char>& own() {
        if (!v_) v_ = std::make_unique<std::vector<unsigned char>>();
        return *v_;
    }
    std::unique_ptr<std::vector<unsigned char>> v_;
};

struct Tag {
    short code = 0;
    std::uint8_t dims = 3;  // points: 2 when the file gave no z
    // One value a tag: the numbers share their room (a drawing holds
    // millions of tags). Read the member of the tag's kind.
    union {
        double r[3] = {0, 0, 0};  // real (r[0]) and point values
        std::int64_t i;           // int16/int32/int64/boolean values
        Handle h;                 // handles and references
    };
    std::wstring s;  // text values
    Bytes bin;
    ValueKind kind() const { return group_value_kind(code); }

    static Tag text(short code, std::wstring v);
    static Tag integer(short code, std::int64_t v);
    static Tag real(short code, double v);
    static Tag point(short code, double x, double y, double z, int dims = 3);
    static Tag handle(short code, Handle h);
};
using Tags = std::vector<Tag>;

// The first tag with the code (starting at `from`), or null.
const Tag* find_tag(const Tags& tags, int code, std::size_t from = 0);
Tag* find_tag(Tags& tags, int code, std::size_t from = 0);

// Moves the record of an entity of `type` by (dx, dy, dz): the groups that
// are positions move (those in the entity's plane by the displacement seen
// in that plane), the directions, sizes, scales and pixel points stay.
void move_tags(const std::wstring& type, Tags& tags, double dx, double dy, double dz);

// Chains in host memory <-> tags, in the working units of the API (entity
// names for references, radians for the angles listed in an entity kind's
// table when `type` is given). The chain is the caller's (acutRelRb).
resbuf* tags_to_rb(AcDbDatabase& db, const Tags& tags);
// False (with a message in last_error()) for a value type that does not fit
// its group code or a reference that names no object of `db`.
bool rb_to_tags(AcDbDatabase& db, const resbuf* chain, Tags& out);

// Handles as the file writes them: upper-case hexadecimal without zeros.
std::wstring handle_text(Handle h);
Handle parse_handle(std::wstring_view text);  // 0 when not hexadecimal
// Groups that refer to another object (not an object's own handle); a
// writer may put a name there, which is kept as text.
bool is_pointer_group(int code);

// Text of the last failure of a database or file operation of this thread.
const std::wstring& last_error();

// Loading and saving DXF (ASCII). load_dxf reads R12 to R2018 into a new
// database and returns it, or null with last_error() naming the line; it
// never touches any other database. save_dxf writes R2007 (AC1021, UTF-8
// texts) and keeps handles; false with last_error() when the file cannot be
// written (the file is written to a temporary name and renamed, so a failed
// save leaves the old file).
std::unique_ptr<AcDbDatabase> load_dxf(const std::string& path);
std::unique_ptr<AcDbDatabase> load_dxf_text(const std::string& content);
bool save_dxf(AcDbDatabase& db, const std::string& path);
std::string save_dxf_text(AcDbDatabase& db);
// The drawing written and synced into a file replacement that the caller
// then commits (after the checks a save makes under its lock) or drops;
// false with last_error() naming path and the reason.
bool write_dxf(AcDbDatabase& db, winport::FileReplacement& file, const std::string& path);

// The working database: the one the entity data functions, tables and
// dictionaries act on. The document layer sets it; null when none.
void set_working_database(AcDbDatabase* db);
AcDbDatabase* working_database();

} // namespace kanhost

// Object id: a database and a slot of it. Null when default-made.
class AcDbObjectId {
public:
    AcDbObjectId() = default;
    static const AcDbObjectId kNull;
    bool isNull() const { return db_ == 0; }
    bool isValid() const;    // names an object of a living database
    bool isErased() const;
    kanhost::Handle handle() const;  // 0 for null or invalid ids
    AcDbDatabase* database() const;
    bool operator==(const AcDbObjectId& o) const { return db_ == o.db_ && slot_ == o.slot_; }
    bool operator!=(const AcDbObjectId& o) const { return !(*this == o); }
    bool operator<(const AcDbObjectId& o) const {
        return db_ != o.db_ ? db_ < o.db_ : slot_ < o.slot_;
    }
    // Raw parts (serial number of the database, slot in it); for the host only.
    std::int64_t dbSerial() const { return db_; }
    std::int64_t slot() const { return slot_; }
    static AcDbObjectId fromParts(std::int64_t db, std::int64_t slot);

private:
    std::int64_t db_ = 0;
    std::int64_t slot_ = 0;
};
using AcDbObjectIdArray = std::vector<AcDbObjectId>;

// Entity name <-> object id. The ads_name of an object holds the database's
// serial number and the slot, so an entity name of a closed drawing is
// recognised as invalid instead of reaching freed memory.
Acad::ErrorStatus acdbGetAdsName(ads_name& objName, AcDbObjectId objId);
Acad::ErrorStatus acdbGetObjectId(AcDbObjectId& objId, const ads_name objName);

struct AcGePoint2d {
    double x = 0, y = 0;
    AcGePoint2d() = default;
    AcGePoint2d(double ax, double ay) : x(ax), y(ay) {}
};
struct AcGePoint3d {
    double x = 0, y = 0, z = 0;
    AcGePoint3d() = default;
    AcGePoint3d(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
};
struct AcGeVector3d {
    double x = 0, y = 0, z = 1;
    AcGeVector3d() = default;
    AcGeVector3d(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
};
using AcGePoint2dArray = std::vector<AcGePoint2d>;
using AcGeDoubleArray = std::vector<double>;

// Colour of an entity or layer: by layer, by block, an index (1-255) or a true
// colour set by red, green and blue (group 420 holds 0x00RRGGBB).
class AcCmColor {
public:
    enum Method { kByLayer = 0xC0, kByBlock = 0xC1, kByColor = 0xC2, kByACI = 0xC3 };
    Acad::ErrorStatus setRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    Acad::ErrorStatus setColorIndex(std::int16_t index);  // 256 by layer, 0 by block
    Method colorMethod() const { return method_; }
    std::uint8_t red() const { return (rgb_ >> 16) & 0xFF; }
    std::uint8_t green() const { return (rgb_ >> 8) & 0xFF; }
    std::uint8_t blue() const { return rgb_ & 0xFF; }
    std::uint32_t rgb() const { return rgb_; }
    std::int16_t colorIndex() const { return index_; }

private:
    Method method_ = kByLayer;
    std::int16_t index_ = 256;
    std::uint32_t rgb_ = 0;
};

// Base of the views. The record's tags are copied into the view when it is
// opened; close() writes them back when the view was opened for writing (or
// was appended), and deletes the view.
class AcDbObject {
public:
    virtual ~AcDbObject();
    AcDbObjectId objectId() const { return id_; }
    AcDbObjectId ownerId() const;
    AcDbDatabase* database() const;
    bool isErased() const;
    bool isWriteEnabled() const { return mode_ == AcDb::kForWrite; }
    const std::wstring& dxfName() const { return type_; }  // "LWPOLYLINE", "XRECORD", ...
    Acad::ErrorStatus erase(bool erasing = true);
    Acad::ErrorStatus close();
    Acad::ErrorStatus upgradeOpen();

    // The record behind the view (host side).
    kanhost::Tags& tags() { return tags_; }
    const kanhost::Tags& tags() const { return tags_; }
    // Host side: binds a view to its record (resident: close() writes back).
    void hostAttach(AcDbObjectId id, AcDb::OpenMode mode);
    void hostSetType(std::wstring type) { type_ = std::move(type); }
    bool isResident() const { return appended_; }

protected:
    explicit AcDbObject(std::wstring type);
    Acad::ErrorStatus assertWrite() const;

private:
    friend class AcDbDatabase;
    friend Acad::ErrorStatus acdbOpenObject(AcDbObject*&, AcDbObjectId, AcDb::OpenMode, bool);
    std::wstring type_;
    kanhost::Tags tags_;
    AcDbObjectId id_;
    AcDb::OpenMode mode_ = AcDb::kForWrite;
    bool appended_ = false;
};

class AcDbEntity : public AcDbObject {
public:
    std::wstring layer() const;
    Acad::ErrorStatus setLayer(const ACHAR* name);  // the layer must exist once in a database
    std::int16_t colorIndex() const;
    Acad::ErrorStatus setColorIndex(std::int16_t index);
    AcCmColor color() const;
    Acad::ErrorStatus setColor(const AcCmColor& c);

protected:
    using AcDbObject::AcDbObject;
};

// LWPOLYLINE: vertices with bulges (group 42), closed flag (70 bit 0).
class AcDbPolyline : public AcDbEntity {
public:
    AcDbPolyline();
    unsigned numVerts() const;
    Acad::ErrorStatus addVertexAt(unsigned index, const AcGePoint2d& pt, double bulge = 0.0,
                                  double startWidth = -1.0, double endWidth = -1.0);
    Acad::ErrorStatus getPointAt(unsigned index, AcGePoint2d& pt) const;
    Acad::ErrorStatus getBulgeAt(unsigned index, double& bulge) const;
    Acad::ErrorStatus setBulgeAt(unsigned index, double bulge);
    bool isClosed() const;
    void setClosed(bool closed);
    double elevation() const;
    void setElevation(double z);
};

// HATCH with a predefined pattern and polyline loops with bulges.
class AcDbHatch : public AcDbEntity {
public:
    enum HatchPatternType { kUserDefined = 0, kPreDefined = 1, kCustomDefined = 2 };
    enum HatchStyle { kNormal = 0, kOuter = 1, kIgnore = 2 };
    enum HatchLoopType { kDefault = 0, kExternal = 1, kPolyline = 2, kDerived = 4,
                         kTextbox = 8, kOutermost = 0x10 };
    AcDbHatch();
    Acad::ErrorStatus setNormal(const AcGeVector3d& n);
    Acad::ErrorStatus setElevation(double z);
    Acad::ErrorStatus setAssociative(bool on);
    Acad::ErrorStatus setPattern(HatchPatternType type, const ACHAR* name);
    Acad::ErrorStatus setHatchStyle(HatchStyle style);
    Acad::ErrorStatus setPatternAngle(double radians);
    Acad::ErrorStatus setPatternScale(double scale);
    // A polyline loop: the vertices with one bulge per vertex (the bulges may
    // be empty for straight edges).
    Acad::ErrorStatus appendLoop(int loopType, const AcGePoint2dArray& vertices,
                                 const AcGeDoubleArray& bulges);
    Acad::ErrorStatus evaluateHatch(bool underEstimateNumLines = false);
    std::wstring patternName() const;
    double patternAngle() const;  // radians
    double patternScale() const;
    int numLoops() const;
    Acad::ErrorStatus getLoopAt(int index, int& loopType, AcGePoint2dArray& vertices,
                                AcGeDoubleArray& bulges) const;
};

// XRECORD: any ordered group codes, to and from result-buffer chains.
class AcDbXrecord : public AcDbObject {
public:
    AcDbXrecord();
    // A new chain in host memory (the caller releases it with acutRelRb).
    Acad::ErrorStatus rbChain(resbuf** ppRb, AcDbDatabase* auxDb = nullptr) const;
    Acad::ErrorStatus setFromRbChain(const resbuf& pRb, AcDbDatabase* auxDb = nullptr);
};

class AcDbDictionary : public AcDbObject {
public:
    AcDbDictionary();
    bool has(const ACHAR* key) const;  // keys compared ignoring case
    Acad::ErrorStatus getAt(const ACHAR* key, AcDbObjectId& id) const;
    Acad::ErrorStatus getAt(const ACHAR* key, AcDbObject*& obj, AcDb::OpenMode mode) const;
    // Adds a new object (takes it over and gives it a handle) or an existing
    // one under the key; an existing key is replaced (its old object erased).
    Acad::ErrorStatus setAt(const ACHAR* key, AcDbObject* newValue, AcDbObjectId& id);
    Acad::ErrorStatus remove(const ACHAR* key);
    std::vector<std::pair<std::wstring, AcDbObjectId>> entries() const;
};

class AcDbSymbolTableRecord : public AcDbObject {
public:
    std::wstring getName() const;
    Acad::ErrorStatus setName(const ACHAR* name);

protected:
    using AcDbObject::AcDbObject;
};

class AcDbLayerTableRecord : public AcDbSymbolTableRecord {
public:
    AcDbLayerTableRecord();
    AcCmColor color() const;
    // An index colour writes 62; a true colour writes 420 beside the nearest
    // index in 62. The sign of 62 stays the layer's on/off state.
    void setColor(const AcCmColor& c);
    bool isOff() const;
    void setIsOff(bool off);
};

class AcDbTextStyleTableRecord : public AcDbSymbolTableRecord {
public:
    AcDbTextStyleTableRecord();
    double textSize() const;
    void setTextSize(double h);
    double obliquingAngle() const;  // radians
    void setObliquingAngle(double a);
    std::wstring fileName() const;
    void setFileName(const ACHAR* file);
};

class AcDbViewTableRecord : public AcDbSymbolTableRecord {
public:
    AcDbViewTableRecord();
    AcGePoint2d centerPoint() const;
    void setCenterPoint(const AcGePoint2d& p);
    double height() const;
    void setHeight(double h);
    double width() const;
    void setWidth(double w);
};

class AcDbSortentsTable;

class AcDbBlockTableRecord : public AcDbSymbolTableRecord {
public:
    AcDbBlockTableRecord();
    // Appends the entity to the end of this block (model space: the end of
    // the drawing); the entity becomes database-resident (close() it).
    Acad::ErrorStatus appendAcDbEntity(AcDbObjectId& id, AcDbEntity* entity);
    Acad::ErrorStatus appendAcDbEntity(AcDbEntity* entity);
    AcGePoint3d origin() const;
    Acad::ErrorStatus setOrigin(const AcGePoint3d& p);
    // The draw-order table of this block, made on request.
    Acad::ErrorStatus getSortentsTable(AcDbSortentsTable*& table, AcDb::OpenMode mode,
                                       bool createIfNecessary = false);
    AcDbObjectIdArray entityIds() const;  // in drawing order, erased ones left out
};

// Draw order of one block: entities listed later are drawn above earlier
// ones; entities not listed follow their drawing order.
class AcDbSortentsTable : public AcDbObject {
public:
    AcDbSortentsTable();
    Acad::ErrorStatus moveToTop(const AcDbObjectIdArray& ids);
    Acad::ErrorStatus moveToBottom(const AcDbObjectIdArray& ids);
    Acad::ErrorStatus getFullDrawOrder(AcDbObjectIdArray& ids) const;
};

// A symbol table ("LAYER", "STYLE", "VIEW", "BLOCK_RECORD", "LTYPE", ...).
class AcDbSymbolTable : public AcDbObject {
public:
    bool has(const ACHAR* name) const;  // ignoring case
    Acad::ErrorStatus getAt(const ACHAR* name, AcDbObjectId& id) const;
    template <class Record>
    Acad::ErrorStatus getAt(const ACHAR* name, Record*& rec, AcDb::OpenMode mode) const;
    // Takes the record over; eDuplicateKey (record kept by the caller) when
    // the name is taken.
    Acad::ErrorStatus add(AcDbSymbolTableRecord* rec);
    Acad::ErrorStatus add(AcDbObjectId& id, AcDbSymbolTableRecord* rec);
    AcDbObjectIdArray recordIds() const;  // in table order

protected:
    AcDbSymbolTable(std::wstring tableName);
    std::wstring tableName_;
};
class AcDbLayerTable : public AcDbSymbolTable {
public:
    AcDbLayerTable() : AcDbSymbolTable(L"LAYER") {}
};
class AcDbBlockTable : public AcDbSymbolTable {
public:
    AcDbBlockTable() : AcDbSymbolTable(L"BLOCK_RECORD") {}
};
class AcDbTextStyleTable : public AcDbSymbolTable {
public:
    AcDbTextStyleTable() : AcDbSymbolTable(L"STYLE") {}
};
class AcDbViewTable : public AcDbSymbolTable {
public:
    AcDbViewTable() : AcDbSymbolTable(L"VIEW") {}
};

extern const ACHAR* const ACDB_MODEL_SPACE;  // L"*Model_Space"
extern const ACHAR* const ACDB_PAPER_SPACE;  // L"*Paper_Space"

// Opening an object as a view of its kind: eWrongObjectType when the record
// is of another kind (XRECORD for AcDbXrecord, LWPOLYLINE for AcDbPolyline,
// ...), eWasErased for an erased object unless openErased.
Acad::ErrorStatus acdbOpenObject(AcDbObject*& obj, AcDbObjectId id, AcDb::OpenMode mode,
                                 bool openErased = false);
template <class T>
Acad::ErrorStatus acdbOpenObject(T*& obj, AcDbObjectId id, AcDb::OpenMode mode,
                                 bool openErased = false);
Acad::ErrorStatus acdbOpenAcDbEntity(AcDbEntity*& ent, AcDbObjectId id, AcDb::OpenMode mode,
                                     bool openErased = false);

// Database reactor. Notifications arrive after the change: objectAppended
// when an object (an entity with its sub-entities: at its SEQEND) enters the
// database; objectErased with erased = true when erased and false when
// brought back; objectModified after entmod/close of a changed view. The
// object is a read view valid during the call only; the reactor may change
// the database (entmake, entdel, ...) inside the call.
class AcDbDatabaseReactor {
public:
    virtual ~AcDbDatabaseReactor();
    virtual void objectAppended(const AcDbDatabase* db, const AcDbObject* obj);
    virtual void objectErased(const AcDbDatabase* db, const AcDbObject* obj, bool erased);
    virtual void objectModified(const AcDbDatabase* db, const AcDbObject* obj);
    virtual void goodbye(const AcDbDatabase* db);  // the database is being deleted
    // This host's own: false when objectModified never reads its object,
    // which is then null when no other reactor reads it (a dictionary of
    // thousands of entries is not copied for every entry it gains).
    virtual bool readsModifiedObjects() const { return true; }
};

// Object reactor: a base for reactors attached to single objects.
class AcDbObjectReactor {
public:
    virtual ~AcDbObjectReactor();
    virtual void erased(const AcDbObject* obj, bool erasing);
    virtual void modified(const AcDbObject* obj);
};

class AcDbDatabase {
public:
    // A new empty drawing: standard tables with their default records
    // (layer "0", style "Standard", linetypes ByBlock/ByLayer/Continuous),
    // model and paper space, the named-object dictionary.
    AcDbDatabase();
    ~AcDbDatabase();
    AcDbDatabase(const AcDbDatabase&) = delete;
    AcDbDatabase& operator=(const AcDbDatabase&) = delete;
    std::int64_t serial() const { return serial_; }

    Acad::ErrorStatus getLayerTable(AcDbLayerTable*& t, AcDb::OpenMode mode);
    Acad::ErrorStatus getBlockTable(AcDbBlockTable*& t, AcDb::OpenMode mode);
    Acad::ErrorStatus getTextStyleTable(AcDbTextStyleTable*& t, AcDb::OpenMode mode);
    Acad::ErrorStatus getViewTable(AcDbViewTable*& t, AcDb::OpenMode mode);
    Acad::ErrorStatus getNamedObjectsDictionary(AcDbDictionary*& d, AcDb::OpenMode mode);
    AcDbObjectId namedObjectsDictionaryId() const;
    AcDbObjectId modelSpaceId() const;
    AcDbObjectId layerTableId() const;
    AcDbObjectId tableId(const std::wstring& tableName) const;  // "LAYER", ...; null if none

    void addReactor(AcDbDatabaseReactor* r);     // not owned; added once
    void removeReactor(AcDbDatabaseReactor* r);
    void addObjectReactor(AcDbObjectId id, AcDbObjectReactor* r);
    void removeObjectReactor(AcDbObjectId id, AcDbObjectReactor* r);

    // --- Host side: records, iteration, editing -------------------------
    AcDbObjectId idOfHandle(kanhost::Handle h) const;  // null when none
    // Record of an object (erased ones too); null for an id of another
    // database or no object.
    const kanhost::Tags* recordTags(AcDbObjectId id) const;
    // The same groups copied into `out`, leaving a record read from a file
    // packed: for walks that look at every entity once and keep nothing
    // (picking, window selection). False when there is no such object.
    bool copyTags(AcDbObjectId id, kanhost::Tags& out) const;
    // Calls f with each group in turn until it returns false, unpacking
    // nothing (selection filters). False when there is no such object.
    bool scanTags(AcDbObjectId id, const std::function<bool(const kanhost::Tag&)>& f) const;
    // The same for the groups of one code, the others not decoded.
    bool scanTags(AcDbObjectId id, int code, const std::function<bool(const kanhost::Tag&)>& f) const;
    std::wstring objectType(AcDbObjectId id) const;   // group 0, "" when none
    // The same as a view of the record's own text, valid while the record
    // lives: for walks that ask it of every entity.
    std::wstring_view typeOf(AcDbObjectId id) const;
    // copyTags of the groups whose code `wanted` takes, the others not even
    // decoded: for walks that read a few numbers of every entity.
    bool copyTags(AcDbObjectId id, kanhost::Tags& out, bool (*wanted)(int code)) const;
    // The extents of an entity's outline: `compute` makes them, and they are
    // kept for the next call while the entity and all its outline is made of
    // stay as they are (its attributes or vertices; for a block reference
    // the definition it names, to any depth).
    kanhost::Extents entityExtents(AcDbObjectId id, const std::function<kanhost::Extents()>& compute) const;
    bool isErased(AcDbObjectId id) const;             // sub-entities follow their parent

    // Every object of the drawing, erased ones included, in the order made.
    AcDbObjectIdArray allObjects() const;
    // Entities of model space in drawing order, erased ones left out, no
    // sub-entities. The list is a snapshot: changing the database while
    // walking it is safe.
    AcDbObjectIdArray modelSpaceEntities() const;
    // The same entities given to f in turn, no list made, until f returns
    // false: for walks that keep few of them. f must not change the database.
    void forEachModelSpaceEntity(const std::function<bool(AcDbObjectId)>& f) const;
    // Sub-entities (ATTRIB/VERTEX, then SEQEND) of an INSERT or POLYLINE.
    AcDbObjectIdArray subEntities(AcDbObjectId parent) const;
    AcDbObjectId parentOf(AcDbObjectId sub) const;    // null for a main entity
    // The entity after `id` in entacdbEntNext order (into sub-entities);
    // null id -> first entity; null result at the end.
    AcDbObjectId nextEntity(AcDbObjectId id, bool skipErased = true) const;
    AcDbObjectId lastEntity() const;                  // last main entity of model space

    // Append a new object/entity given as tags (group 0 first; no handle);
    // the tags are put in the order the kind's table gives. The entity goes
    // to the end of model space, or of `owner` when that is a block record.
    AcDbObjectId appendEntity(const kanhost::Tags& tags, AcDbObjectId owner = AcDbObjectId());
    // An object without owner (dictionary, xrecord, ...).
    AcDbObjectId appendObject(const kanhost::Tags& tags);
    // Replace the data of an object (type and handle stay).
    Acad::ErrorStatus replaceTags(AcDbObjectId id, const kanhost::Tags& tags);
    // Erase or bring back (entity with its sub-entities); notifies reactors.
    Acad::ErrorStatus setErased(AcDbObjectId id, bool erased);

    // Where the drawing stands as a command starts, so that what the
    // command makes while it asks and erases again (a start mark, rubber
    // lines) can be taken back whole when it ends: the objects there were,
    // the handle seed and the count of record revisions.
    struct ChangeMark {
        std::size_t records = 0;
        kanhost::Handle seed = 0;
        std::uint64_t revision = 0;
    };
    ChangeMark changeMark() const;
    // True when objects were made since the mark, every one of them is
    // erased again and no object older than the mark changed or was erased
    // meanwhile: those objects are then gone for good (never brought back,
    // not found by their handles, not written) and the handle seed is the
    // mark's again, so that the drawing is what it was at the mark. False,
    // and nothing done, otherwise.
    bool takeBackTo(const ChangeMark& mark);

    // A copy of a model-space entity (with its attributes or vertices and
    // SEQEND) with new handles, appended to the end of model space.
    AcDbObjectId copyEntity(AcDbObjectId source);
    // Keeps an entity's groups (and its attributes' or vertices') packed, as
    // those of a record read from a file are: for the many entities a
    // command makes at once (_COPY of a whole drawing). Nothing changes
    // but the room they take.
    void packEntity(AcDbObjectId id);
    // Moves an entity with its attributes or vertices (and a dimension with
    // its picture): positions move, directions, sizes and scales stay
    // (kanhost::move_tags).
    Acad::ErrorStatus moveEntity(AcDbObjectId id, double dx, double dy, double dz);
    // A new block definition `name` with its base point made of the given
    // model-space entities (in that order); they leave model space. eDuplicateKey
    // when the name is taken, eInvalidInput for an id that is not a main
    // model-space entity (nothing is changed then).
    Acad::ErrorStatus defineBlock(const std::wstring& name, const AcGePoint3d& base,
                                  const AcDbObjectIdArray& entities, AcDbObjectId* blockRecord = nullptr);
    // Entities of a block definition in order (ATTDEFs included).
    AcDbObjectIdArray blockEntities(AcDbObjectId blockRecord) const;
    AcDbObjectId blockRecordId(const std::wstring& name) const;  // ignoring case
    // The base point of a block definition (its BLOCK's 10), read without
    // opening the record; the origin for anything else.
    AcGePoint3d blockOrigin(AcDbObjectId blockRecord) const;

    // Records of a symbol table in table order; find one by name ignoring case.
    AcDbObjectIdArray tableRecords(const std::wstring& tableName) const;
    AcDbObjectId tableRecord(const std::wstring& tableName, const std::wstring& name) const;
    // A new record of a table from tags (0 e.g. "LAYER", 2 name, ...);
    // null when the name is taken or the table is unknown.
    AcDbObjectId addTableRecord(const std::wstring& tableName, const kanhost::Tags& tags);

    // Dictionaries (keys ignoring case).
    AcDbObjectId dictionaryGet(AcDbObjectId dict, const std::wstring& key) const;
    Acad::ErrorStatus dictionarySet(AcDbObjectId dict, const std::wstring& key, AcDbObjectId value);
    Acad::ErrorStatus dictionaryRemove(AcDbObjectId dict, const std::wstring& key);
    std::vector<std::pair<std::wstring, AcDbObjectId>> dictionaryEntries(AcDbObjectId dict) const;

    // Header variables ($CLAYER, $TEXTSIZE, ...) as kept in the file.
    const kanhost::Tags* headerVariable(const std::wstring& name) const;
    void setHeaderVariable(const std::wstring& name, const kanhost::Tags& value);

    // The file this database was loaded from or last saved to ("" for new).
    const std::string& fileName() const { return fileName_; }
    void setFileName(const std::string& f) { fileName_ = f; }
    // What the reader found in the file this database was read from that
    // did not stop it: lines whose bytes were not valid in the file's
    // encoding ("lines 12, 40 are not valid UTF-8 ..."); "" when nothing.
    const std::wstring& readNotice() const;

    struct Impl;
    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

private:
    std::int64_t serial_;
    std::string fileName_;
    std::unique_ptr<Impl> impl_;
};

// The host's application services: the working database.
class AcDbHostApplicationServices {
public:
    AcDbDatabase* workingDatabase() const { return kanhost::working_database(); }
    void setWorkingDatabase(AcDbDatabase* db) { kanhost::set_working_database(db); }
};
AcDbHostApplicationServices* acdbHostApplicationServices();

// ---- templates -------------------------------------------------------------
namespace kanhost {
// An empty view of the class that presents records of that type
// (AcDbPolyline for "LWPOLYLINE", AcDbXrecord for "XRECORD", ...).
AcDbObject* make_view(const std::wstring& dxfType);
} // namespace kanhost

template <class T>
Acad::ErrorStatus acdbOpenObject(T*& obj, AcDbObjectId id, AcDb::OpenMode mode, bool openErased) {
    obj = nullptr;
    AcDbObject* base = nullptr;
    Acad::ErrorStatus es = acdbOpenObject(base, id, mode, openErased);
    if (es != Acad::eOk) return es;
    obj = dynamic_cast<T*>(base);
    if (!obj) {
        base->close();
        return Acad::eWrongObjectType;
    }
    return Acad::eOk;
}

template <class Record>
Acad::ErrorStatus AcDbSymbolTable::getAt(const ACHAR* name, Record*& rec, AcDb::OpenMode mode) const {
    rec = nullptr;
    AcDbObjectId id;
    Acad::ErrorStatus es = getAt(name, id);
    if (es != Acad::eOk) return es;
    return acdbOpenObject(rec, id, mode);
}
