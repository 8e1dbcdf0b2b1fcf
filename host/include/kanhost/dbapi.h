// The host's entity data interface: plain functions on result-buffer chains.
//
// Every function acts on the working database (kanhost::working_database(),
// set by the document layer) and returns RTERROR (or null) when there is
// none. Chains handed out are the caller's: release them with acutRelRb.
// Texts in chains are allocated with acad_malloc; chains handed in are only
// read. No function throws.
//
// Values in chains: references to objects (-1, -2, 330-369, 390-399) are
// entity names (RTENAME-like rlname); handles (5, 105) are texts; points are
// rpoint; angles of the entity kinds (ARC 50/51, TEXT/ATTRIB/ATTDEF/INSERT 50
// and 51, DIMENSION 50-53, HATCH 52, STYLE 50) are radians (the file keeps
// degrees); binary groups (310-319) are ads_binary.
#pragma once

#include "kanhost/ads.h"

#include <cstddef>

// Host memory for texts handed to the host. acad_free(nullptr) does nothing.
void* acad_malloc(std::size_t size);
void* acad_calloc(std::size_t count, std::size_t size);
void acad_free(void* p);

// A new buffer of the given RT type or group code, value zeroed (a text
// type gets no text). Null for a type that is neither.
resbuf* acutNewRb(int type);
// Releases the whole chain with its texts and binary blocks. RTNORM.
int acutRelRb(resbuf* rb);
// A chain from (type, value) pairs ended by 0. Types: RTSTR (const ACHAR*),
// RTSHORT (int), RTLONG (int32), RTREAL/RTANG/RTORINT (double), RTPOINT and
// RT3DPOINT (ads_point), RTENAME and RTPICKS (ads_name), RTLB, RTLE, RTDOTE,
// RTNIL, RTT (no value), RTDXF0 (group 0, text value), RTINT64 (int64), or a
// DXF group code whose value is given as its class needs (text codes:
// const ACHAR*; 16-bit and 32-bit codes: int; 64-bit: int64; reals: double;
// points: ads_point; references: ads_name; binary: ads_binary*). Null (and
// nothing leaked) for an unknown type.
resbuf* acutBuildList(int rtype, ...);

// Entity data.
// acdbEntMake: a new entity at the end of model space (or a BLOCK ... ENDBLK
// definition). INSERT with 66 = 1 and POLYLINE are pending until their
// ATTRIBs / VERTEXes and the SEQEND arrive; the SEQEND commits the whole. An
// ATTRIB/VERTEX/SEQEND without pending parent, or any failed part, drops
// the pending entity entirely: nothing half-made is left. RTNORM / RTREJ
// (bad data) / RTERROR.
int acdbEntMake(const resbuf* ent);
// An object without owner (DICTIONARY, XRECORD, ...) or an entity; gives its
// entity name. The caller adds an object to a dictionary (acdbDictAdd).
int acdbEntMakeX(const resbuf* ent, ads_name result);
// The data of an entity or object (erased ones too): -1 name, 0 type, 330
// owner, 5 handle, then the groups. Null when the name is not valid.
resbuf* acdbEntGet(const ads_name ent);
// As acdbEntGet, then a -3 group and the extended data (from its 1001
// group on) of each application the chain of names `apps` lists (ignoring
// case; "*" lists them all). Without such data no -3 group follows.
resbuf* acdbEntGetX(const ads_name ent, const resbuf* apps);
// This host's own: the attributes of a block reference read in one go, as
// acdbEntNext and acdbEntGet would read them one by one from `reference`
// up to its SEQEND (or the first entity that is no ATTRIB). One chain for
// all of them: for each attribute its -1 name and 0 "ATTRIB" groups, then
// its 8 (layer), 2 (tag) and 1 (value) groups in the order its data holds
// them, with the texts acdbEntGet gives. Null when the reference has no
// attributes or the name is not valid. Released with acutRelRb.
resbuf* kanhost_attributes_get(const ads_name reference);
// This host's own: a block reference and its attributes in one chain: the
// reference's -1 name, 0 type and handle groups and its first 8 (layer)
// group as acdbEntGet gives them, then what kanhost_attributes_get gives
// for it. Null when the name is not valid. Released with acutRelRb.
resbuf* kanhost_reference_get(const ads_name reference);
// This host's own: the chain kanhost_reference_get gives, made in a buffer
// the caller keeps from one reference to the next, so that a walk of many
// references allocates nothing once the buffer has grown. The chain and its
// texts belong to the buffer and stay valid until the next read into it or
// its release; the caller may relink its groups but never releases them
// with acutRelRb. Null when the name is not valid.
struct kanhost_chain_buffer;
kanhost_chain_buffer* kanhost_chain_buffer_new();
void kanhost_chain_buffer_free(kanhost_chain_buffer* buffer);
resbuf* kanhost_reference_read(const ads_name reference, kanhost_chain_buffer* buffer);
// Changes the entity named by the chain's -1 group. A full chain (as
// acdbEntGet gives, 100 groups included) replaces the data; a partial one
// replaces the groups it names and keeps the rest. The type and handle stay.
int acdbEntMod(const resbuf* ent);
// Regenerates an entity; nothing to do in this host but check the name.
int acdbEntUpd(const ads_name ent);
// The next entity in the drawing after `ent`; a null or nil name gives the
// first entity. After an INSERT with attributes or a POLYLINE the next ones
// are its ATTRIBs / VERTEXes and SEQEND; after the SEQEND the next main
// entity. Erased main entities are passed over (but an erased entity's own
// sub-entities can be walked from it). RTNORM, or RTERROR at the end.
int acdbEntNext(const ads_name ent, ads_name result);
// The last main entity of model space (erased ones passed over).
int acdbEntLast(ads_name result);
// Erases an entity, or brings an erased one back (the call toggles).
// Reactors see objectErased with the erased flag in both directions.
int acdbEntDel(const ads_name ent);
// The entity name of a handle text ("1A2F"), RTERROR when none.
int acdbHandEnt(const ACHAR* handle, ads_name entres);

// Symbol tables: "LAYER", "STYLE", "VIEW", "BLOCK", "LTYPE", "UCS",
// "APPID", "DIMSTYLE", "VPORT" (names ignoring case). Records come as chains
// (-1 name, 0 type, 2 name, 70 flags, ...; a BLOCK as its BLOCK entity with
// -2 = its first entity).
// acdbTblNext: rewind != 0 gives the first record, else the one after the
// last given (per table); null at the end.
resbuf* acdbTblNext(const ACHAR* tblname, int rewind);
// The record of that name; setnext != 0 makes acdbTblNext continue after it.
resbuf* acdbTblSearch(const ACHAR* tblname, const ACHAR* sym, int setnext);
// The entity name of the record (usable with acdbEntGet/acdbEntMod).
int acdbTblObjName(const ACHAR* tblname, const ACHAR* sym, ads_name result);

// Dictionaries; keys compared ignoring case.
int acdbNamedObjDict(ads_name result);
// The data of the entry's object (as acdbEntGet gives, -1 its name), or null.
resbuf* acdbDictSearch(const ads_name dict, const ACHAR* sym, int setnext);
// This host's own: the entity name of the entry's object into result, as
// the -1 group of acdbDictSearch, without making the object's data (a
// dictionary of thousands of entries is found without copying them all).
// RTNORM, or RTERROR when there is no such entry.
int kanhost_dict_entry(const ads_name dict, const ACHAR* sym, ads_name result);
// The next entry's object data in dictionary order; rewind != 0 the first.
resbuf* acdbDictNext(const ads_name dict, int rewind);
// Adds an object made without owner under the key; RTERROR when the key
// exists or the object is already owned by a dictionary.
int acdbDictAdd(const ads_name dict, const ACHAR* sym, const ads_name newobj);
// Removes the entry (the object stays, without owner). RTNORM or RTERROR.
int acdbDictRemove(const ads_name dict, const ACHAR* sym);

// Entity-name helpers.
inline void ads_name_set(const ads_name from, ads_name to) { to[0] = from[0]; to[1] = from[1]; }
inline void ads_name_clear(ads_name n) { n[0] = 0; n[1] = 0; }
inline bool ads_name_nil(const ads_name n) { return n[0] == 0 && n[1] == 0; }
inline bool ads_name_equal(const ads_name a, const ads_name b) { return a[0] == b[0] && a[1] == b[1]; }
