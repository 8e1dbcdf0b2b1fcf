// The event manager's reactors: erasing reaches the erase callback (not
// bringing back), a plain copy reaches the clone callback with sources and
// copies in order, and a deleted manager leaves nothing behind.
#include "model/drawing.h"
#include "spine/reactors.h"

#include "kanhost/dbapi.h"
#include "kanhost/host.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kanplug;

namespace {

// Holds the second element of each entity name handed to the erase callback, in call order; SetUp
// clears it so each test sees only its own erasures.
std::vector<std::int64_t> g_erased;
// One pair per clone callback: the length of the source selection set, then the length of the
// copies' set.
std::vector<std::pair<std::int32_t, std::int32_t>> g_clone_sizes;
int g_activations = 0;

// Only `ent[1]` is kept, and the tests compare it with the same element of the name returned when
// the entity was made.
void note_erased(const ads_name ent) { g_erased.push_back(ent[1]); }

// Both lengths start at -1, so a pair reads {-1,…} unless `acedSSLength` writes it. A flag other
// than 0 fails the running test, since a plain copy is expected to pass 0.
int note_clone(const ads_name sources, const ads_name clones, int flag)
{
    std::int32_t a = -1, b = -1;
    acedSSLength(sources, &a);
    acedSSLength(clones, &b);
    EXPECT_EQ(flag, 0);
    g_clone_sizes.emplace_back(a, b);
    return RTNORM;
}

int note_activation(void*)
{
    ++g_activations;
    return RTNORM;
}

class Reactors : public ::testing::Test {
protected:
    // Host and manager are reset before the new document so nothing from a previous test is still
    // watched. The globals are cleared before the callbacks are set, and the callbacks are set
    // before the database reactor is attached.
    void SetUp() override
    {
        kanhost::reset_host();
        reset_event_manager_for_tests();
        kanhost::new_document();
        g_erased.clear();
        g_clone_sizes.clear();
        g_activations = 0;
        ASSERT_EQ(create_event_manager(), RTNORM);
        ASSERT_EQ(create_event_manager(), RTNONE);  // one manager only
        current_event_manager()->set_erase_callback(&note_erased);
        current_event_manager()->set_clone_callback(&note_clone);
        current_event_manager()->set_activate_callback(&note_activation);
        ASSERT_EQ(attach_database_reactor(), RTNORM);
    }
    // The manager goes before the host it watches.
    void TearDown() override
    {
        reset_event_manager_for_tests();
        kanhost::reset_host();
    }
    // Adds a polyline through the three points on layer 0 and writes its entity name to `out`.
    void square(ads_name out)
    {
        ads_point p[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        add_polyline_on_layer(p, L"0", out, 3, true);
    }
};

} // namespace

TEST_F(Reactors, ErasingCallsBackButBringingBackDoesNot)
{
    ads_name ent;
    square(ent);
    ASSERT_EQ(acdbEntDel(ent), RTNORM);
    ASSERT_EQ(g_erased.size(), 1u);
    EXPECT_EQ(g_erased[0], ent[1]);
    // Deleting an already erased entity restores it, and the count must stay 1.
    ASSERT_EQ(acdbEntDel(ent), RTNORM);  // brought back
    EXPECT_EQ(g_erased.size(), 1u);
}

TEST_F(Reactors, PlainCopyHandsSourcesAndCopies)
{
    ads_name a, b, ss;
    square(a);
    square(b);
    acedSSAdd(a, nullptr, ss);
    acedSSAdd(b, ss, ss);
    ads_point from = {0, 0, 0}, to = {10, 0, 0};
    // The empty string ends object selection; the copy is then displaced from the origin to
    // (10,0,0), so two sources give two copies in one callback.
    ASSERT_EQ(acedCommand(RTSTR, L"_COPY", RTPICKS, ss, RTSTR, L"", RT3DPOINT, from, RT3DPOINT, to,
                          RTNONE),
              RTNORM);
    acedSSFree(ss);
    ASSERT_EQ(g_clone_sizes.size(), 1u);
    EXPECT_EQ(g_clone_sizes[0], (std::pair<std::int32_t, std::int32_t>{2, 2}));
}

TEST_F(Reactors, ActivationAndRemoval)
{
    AcApDocument* first = kanhost::active_document();
    // The new document becomes active, so this second attach makes the manager watch it as well,
    // giving the two watched entries checked below.
    AcApDocument* second = kanhost::new_document();
    attach_database_reactor();
    int before = g_activations;
    acDocManagerPtr()->activateDocument(first);
    EXPECT_GT(g_activations, before);

    auto* m = dynamic_cast<event_manager_main*>(current_event_manager());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->watched().size(), 2u);
    ASSERT_EQ(delete_event_manager(), RTNORM);
    // Nothing of the manager is called any more.
    ads_name ent;
    square(ent);
    acdbEntDel(ent);
    EXPECT_TRUE(g_erased.empty());
    int after = g_activations;
    acDocManagerPtr()->activateDocument(second);
    EXPECT_EQ(g_activations, after);
    // After deletion a second create still reports RTNONE here, not RTNORM as in SetUp.
    EXPECT_EQ(create_event_manager(), RTNONE);
}
