/*
 * Checks Relay on its own, with plain session numbers and no sockets. form_game() turns a list of
 * sessions into numbered stations, route() picks the receivers of a frame and says what kind of
 * destination it had, and leave() takes stations out until the game ends.
 */
#include "server/relay.h"

#include <gtest/gtest.h>

namespace server {
namespace {

std::vector<SessionId> targets(const Relay& r, SessionId from, uint8_t dest, Relay::Route* route) {
    std::vector<const Station*> to;
    *route = r.route(from, dest, to);
    // Sessions are compared instead of Station pointers, which makes the expected lists readable.
    std::vector<SessionId> ids;
    for (const Station* s : to) ids.push_back(s->session);
    return ids;
}

TEST(Relay, RoutesPointToPointAndBroadcast) {
    Relay r;
    // Stations are numbered in list order: 10 is station 0, 11 is 1 and 12 is 2.
    const SessionId a[] = {10, 11, 12};
    const uint32_t game = r.form_game(a);
    ASSERT_NE(game, 0u);
    EXPECT_EQ(r.station_of(12)->number, 2);
    EXPECT_EQ(r.station_of(12)->marker, default_station_marker(2));

    Relay::Route route;
    EXPECT_EQ(targets(r, 10, 2, &route), (std::vector<SessionId>{12}));
    EXPECT_EQ(route, Relay::Route::Delivered);
    // A broadcast goes to every station but the sender.
    EXPECT_EQ(targets(r, 11, 15, &route), (std::vector<SessionId>{10, 12}));
    EXPECT_TRUE(targets(r, 10, 5, &route).empty());
    EXPECT_EQ(route, Relay::Route::NoSuchStation);
    targets(r, 10, 14, &route);
    EXPECT_EQ(route, Relay::Route::ToServer);
    targets(r, 99, 1, &route);
    EXPECT_EQ(route, Relay::Route::NotInGame);
}

TEST(Relay, LeavingKeepsTheOtherNumbers) {
    Relay r;
    const SessionId a[] = {1, 2, 3};
    const uint32_t game = r.form_game(a);
    // Session 2 was station 1. That number now stays empty and session 3 is still station 2, so
    // players need not learn new numbers in mid-game.
    r.leave(2);
    Relay::Route route;
    EXPECT_TRUE(targets(r, 1, 1, &route).empty());
    EXPECT_EQ(route, Relay::Route::NoSuchStation);
    EXPECT_EQ(targets(r, 1, 2, &route), (std::vector<SessionId>{3}));
    r.leave(1);
    r.leave(3);
    EXPECT_EQ(r.stations(game), nullptr);  // the game ended with its last station
    const SessionId again[] = {1, 3};
    EXPECT_NE(r.form_game(again), 0u);
}

TEST(Relay, RefusesBadGroups) {
    Relay r;
    std::vector<SessionId> fifteen;
    for (SessionId i = 1; i <= 15; ++i) fifteen.push_back(i);
    EXPECT_EQ(r.form_game(fifteen), 0u);  // 14 and 15 are not stations
    fifteen.pop_back();
    // The same sessions are accepted now, so the refusal above left none of them marked as
    // playing.
    EXPECT_NE(r.form_game(fifteen), 0u);
    const SessionId busy[] = {1, 100};
    // Session 1 is already in a game. The whole group is refused, and 100 is not left half
    // enrolled, as the last check shows.
    EXPECT_EQ(r.form_game(busy), 0u);
    const SessionId twice[] = {200, 200};
    EXPECT_EQ(r.form_game(twice), 0u);
    EXPECT_EQ(r.form_game(std::span<const SessionId>{}), 0u);
    EXPECT_EQ(r.game_of(100), 0u);
}

TEST(Relay, DefaultMarkersAvoidTheOtherMarkers) {
    for (uint8_t s = 0; s < Relay::MAX_STATIONS; ++s) {
        const uint16_t m = default_station_marker(s);
        // Both bytes are checked separately; 0x8D and 0xD1 are the two bytes of the marker 0xD18D
        // that server_test.cpp sends behind.
        for (uint8_t b : {static_cast<uint8_t>(m & 0xFF), static_cast<uint8_t>(m >> 8)}) {
            EXPECT_NE(b, 0x02);
            EXPECT_NE(b, 0x8D);
            EXPECT_NE(b, 0xD1);
        }
        EXPECT_NE(m & 0xFF, m >> 8);
    }
}

}  // namespace
}  // namespace server
