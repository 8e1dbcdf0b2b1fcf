// Raw entries of the drawing's own dictionaries, made and read back by the
// tests without the plug-in's code in between.
#pragma once

#include "model/drawing.h"

#include "kanhost/dbapi.h"

#include <gtest/gtest.h>

namespace kanplug_test {

// A dictionary of the named-object dictionary (made when missing).
inline void test_dictionary(const wchar_t* name, ads_name out)
{
    ads_name nod;
    acdbNamedObjDict(nod);
    if (resbuf* f = acdbDictSearch(nod, name, 0)) {
        ads_name_set(kanplug::find_dxf_group(f, -1)->resval.rlname, out);
        acutRelRb(f);
        return;
    }
    resbuf* d = acutBuildList(RTDXF0, L"DICTIONARY", 100, L"AcDbDictionary", 0);
    ASSERT_EQ(acdbEntMakeX(d, out), RTNORM);
    acutRelRb(d);
    ASSERT_EQ(acdbDictAdd(nod, name, out), RTNORM);
}

// An xrecord under the key of that dictionary; takes the chain.
inline void put_dictionary_entry(const wchar_t* dict_name, const wchar_t* key, resbuf* data)
{
    ads_name dict, rec;
    test_dictionary(dict_name, dict);
    ASSERT_EQ(kanplug::create_xrecord(data, rec), RTNORM);
    acutRelRb(data);
    ASSERT_EQ(acdbDictAdd(dict, key, rec), RTNORM);
}

// The entry under the key of the named dictionary, read into h; false when
// there is no such dictionary or entry.
inline bool read_dictionary_entry(const wchar_t* dict_name, const wchar_t* key, kanplug::xrecord_handle& h)
{
    ads_name nod, dict;
    acdbNamedObjDict(nod);
    resbuf* f = acdbDictSearch(nod, dict_name, 0);
    if (!f)
        return false;
    ads_name_set(kanplug::find_dxf_group(f, -1)->resval.rlname, dict);
    acutRelRb(f);
    resbuf* e = acdbDictSearch(dict, key, 0);
    if (!e)
        return false;
    h.read(kanplug::find_dxf_group(e, -1)->resval.rlname);
    acutRelRb(e);
    return true;
}

} // namespace kanplug_test
