// The attributes of block references read in one go (kanhost_attributes_get,
// and kanhost_reference_get with the reference's own first groups, also into
// a buffer kept from one reference to the next)
// against the same read one by one with acdbEntNext and acdbEntGet, and
// against what ezdxf reads from the file and from the host's saving of it.
#include "support.h"

#include "winport/cp1250.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

using namespace dbtest;

namespace {

std::string utf8(const resbuf* rb) { return rb && rb->resval.rstring ? winport::wide_to_utf8(rb->resval.rstring) : ""; }

// One attribute as the walk gives it: its name, then its 0, 8, 2 and 1
// groups as "code=text" in their order.
struct Read {
    std::int64_t name[2];
    std::vector<std::string> groups;
    bool operator==(const Read& o) const {
        return name[0] == o.name[0] && name[1] == o.name[1] && groups == o.groups;
    }
};

std::vector<Read> read_in_one_go(const ads_name reference) {
    std::vector<Read> out;
    Chain all(kanhost_attributes_get(reference));
    for (const resbuf* rb = all.rb; rb; rb = rb->rbnext) {
        if (rb->restype == -1) {
            out.push_back({{rb->resval.rlname[0], rb->resval.rlname[1]}, {}});
            continue;
        }
        EXPECT_FALSE(out.empty()) << "a group before the first -1";
        if (!out.empty())
            out.back().groups.push_back(std::to_string(rb->restype) + "=" + utf8(rb));
    }
    return out;
}

std::vector<Read> read_one_by_one(const ads_name reference) {
    std::vector<Read> out;
    ads_name at, next;
    ads_name_set(reference, at);
    while (acdbEntNext(at, next) == RTNORM) {
        ads_name_set(next, at);
        Chain data(acdbEntGet(at));
        if (data.text(0) != L"ATTRIB")
            break;
        Read r{{at[0], at[1]}, {}};
        for (const resbuf* rb = data.rb; rb; rb = rb->rbnext)
            if (rb->restype == 0 || rb->restype == 1 || rb->restype == 2 || rb->restype == 8)
                r.groups.push_back(std::to_string(rb->restype) + "=" + utf8(rb));
        out.push_back(r);
    }
    return out;
}

// A group as "code=text", or "code=name" for an entity name.
std::string group_text(const resbuf* rb) {
    if (rb->restype == -1)
        return "-1=" + std::to_string(rb->resval.rlname[0]) + "," + std::to_string(rb->resval.rlname[1]);
    return std::to_string(rb->restype) + "=" + utf8(rb);
}

// What kanhost_reference_get should give: the -1, 0 and 5 groups and the
// first 8 group of acdbEntGet, then the attributes read one by one.
std::vector<std::string> reference_one_by_one(const ads_name reference) {
    std::vector<std::string> out;
    Chain data(acdbEntGet(reference));
    bool layer = false;
    for (const resbuf* rb = data.rb; rb; rb = rb->rbnext)
        if (rb->restype == -1 || rb->restype == 0 || rb->restype == 5 || (rb->restype == 8 && !layer)) {
            layer = layer || rb->restype == 8;
            out.push_back(group_text(rb));
        }
    for (const Read& r : read_one_by_one(reference)) {
        out.push_back("-1=" + std::to_string(r.name[0]) + "," + std::to_string(r.name[1]));
        out.insert(out.end(), r.groups.begin(), r.groups.end());
    }
    return out;
}

std::vector<std::string> reference_in_one_go(const ads_name reference) {
    std::vector<std::string> out;
    Chain all(kanhost_reference_get(reference));
    for (const resbuf* rb = all.rb; rb; rb = rb->rbnext)
        out.push_back(group_text(rb));
    return out;
}

// The same read into a buffer that is kept from one reference to the next.
struct Buffer {
    kanhost_chain_buffer* b = kanhost_chain_buffer_new();
    ~Buffer() { kanhost_chain_buffer_free(b); }
};

std::vector<std::string> reference_into(const ads_name reference, Buffer& buffer) {
    std::vector<std::string> out;
    for (const resbuf* rb = kanhost_reference_read(reference, buffer.b); rb; rb = rb->rbnext)
        out.push_back(group_text(rb));
    return out;
}

// The references of model space as the fixture's listing prints them:
// handle, then layer|tag|value of each attribute, read in one go.
std::string listing(std::vector<std::vector<Read>>& all) {
    std::string text;
    ads_name e = {0, 0}, n;
    while (acdbEntNext(e, n) == RTNORM) {
        ads_name_set(n, e);
        Chain data(acdbEntGet(e));
        if (data.text(0) != L"INSERT")
            continue;
        text += winport::wide_to_utf8(data.text(5));
        all.push_back(read_in_one_go(e));
        for (const Read& r : all.back()) {
            std::string layer, tag, value;
            for (const std::string& g : r.groups) {
                if (g.rfind("8=", 0) == 0) layer = g.substr(2);
                if (g.rfind("2=", 0) == 0) tag = g.substr(2);
                if (g.rfind("1=", 0) == 0) value = g.substr(2);
            }
            text += "\t" + layer + "|" + tag + "|" + value;
        }
        text += "\n";
    }
    return text;
}

} // namespace

TEST(AttributesInOneGo, EqualThoseReadOneByOneAndThoseEzdxfReads) {
    const std::filesystem::path folder = temp_folder() / "attributes";
    std::string out;
    ASSERT_EQ(run_python("attributes.py", {"make", folder.string()}, out), 0) << out;
    for (const char* name : {"attributes.dxf", "attributes_r12.dxf"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = folder / name;
        std::unique_ptr<AcDbDatabase> loaded = kanhost::load_dxf(file.string());
        ASSERT_TRUE(loaded) << winport::wide_to_utf8(kanhost::last_error());
        Working w(std::move(loaded));

        // every entity, reference or not, is read alike both ways, also
        // into one buffer read into again for each (a long chain after a
        // short one and the other way round)
        ads_name e = {0, 0}, n;
        int references = 0, attributes = 0;
        Buffer buffer;
        ASSERT_NE(buffer.b, nullptr);
        while (acdbEntNext(e, n) == RTNORM) {
            ads_name_set(n, e);
            const std::vector<Read> whole = read_in_one_go(e);
            EXPECT_TRUE(whole == read_one_by_one(e)) << winport::wide_to_utf8(type_of(e));
            EXPECT_EQ(reference_in_one_go(e), reference_one_by_one(e)) << winport::wide_to_utf8(type_of(e));
            EXPECT_EQ(reference_into(e, buffer), reference_one_by_one(e)) << winport::wide_to_utf8(type_of(e));
            if (type_of(e) == L"INSERT") {
                ++references;
                attributes += static_cast<int>(whole.size());
            }
        }
        EXPECT_EQ(references, 3);
        EXPECT_EQ(attributes, 5);

        std::vector<std::vector<Read>> read;
        const std::string ours = listing(read);
        ASSERT_EQ(run_python("attributes.py", {"list", file.string()}, out), 0) << out;
        EXPECT_EQ(ours, out);
        const std::filesystem::path saved = folder / (std::string("saved_") + name);
        ASSERT_TRUE(kanhost::save_dxf(*w.db, saved.string())) << winport::wide_to_utf8(kanhost::last_error());
        ASSERT_EQ(run_python("attributes.py", {"list", saved.string()}, out), 0) << out;
        EXPECT_EQ(ours, out);

        // an attribute changed through the interface is read as it now is
        ads_name first_reference = {0, 0};
        for (e[0] = e[1] = 0; acdbEntNext(e, n) == RTNORM;) {
            ads_name_set(n, e);
            if (type_of(e) == L"INSERT" && !read_one_by_one(e).empty()) {
                ads_name_set(e, first_reference);
                break;
            }
        }
        ASSERT_FALSE(ads_name_nil(first_reference));
        ads_name attribute;
        ASSERT_EQ(acdbEntNext(first_reference, attribute), RTNORM);
        {
            Chain data(acdbEntGet(attribute));
            resbuf* value = data.rb;
            while (value && value->restype != 1)
                value = value->rbnext;
            ASSERT_NE(value, nullptr);
            acad_free(value->resval.rstring);
            const std::wstring changed = L"zmieniony \u0142a\u0144cuch";
            value->resval.rstring = static_cast<ACHAR*>(acad_malloc((changed.size() + 1) * sizeof(ACHAR)));
            std::wmemcpy(value->resval.rstring, changed.c_str(), changed.size() + 1);
            ASSERT_EQ(acdbEntMod(data.rb), RTNORM);
        }
        const std::vector<Read> changed = read_in_one_go(first_reference);
        ASSERT_FALSE(changed.empty());
        EXPECT_TRUE(changed == read_one_by_one(first_reference));
        EXPECT_NE(std::find(changed[0].groups.begin(), changed[0].groups.end(), "1=zmieniony łańcuch"),
                  changed[0].groups.end());
        EXPECT_EQ(reference_in_one_go(first_reference), reference_one_by_one(first_reference));
        EXPECT_EQ(reference_into(first_reference, buffer), reference_one_by_one(first_reference));
    }
}

TEST(AttributesInOneGo, NothingForANameThatIsNoEntity) {
    Working w;
    const ads_name nil = {0, 0}, wrong = {12345, 678};
    EXPECT_EQ(kanhost_attributes_get(nil), nullptr);
    EXPECT_EQ(kanhost_attributes_get(wrong), nullptr);
    EXPECT_EQ(kanhost_reference_get(nil), nullptr);
    EXPECT_EQ(kanhost_reference_get(wrong), nullptr);
    // nor into a buffer, nor without one
    kanhost_chain_buffer* buffer = kanhost_chain_buffer_new();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(kanhost_reference_read(wrong, buffer), nullptr);
    EXPECT_EQ(kanhost_reference_read(nil, buffer), nullptr);
    EXPECT_EQ(kanhost_reference_read(nil, nullptr), nullptr);
    kanhost_chain_buffer_free(buffer);
}
