#include "server/lobby_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/catalogue.h"

namespace server {
namespace {

using Bytes = std::vector<uint8_t>;

struct Out {
    SessionId to;
    uint8_t type;  // 0 for videotex bytes
    Bytes payload;
};

constexpr SessionId kAlice = 1, kBob = 2, kCarol = 3;

class LobbyActionsTest : public testing::Test {
  protected:
    void SetUp() override {
        lobby.set_catalogue({Catalogue::row(Game{3, "Doom 2", "Doom 2", 4, 1}),
                             Catalogue::row(Game{8, "Heretic", "Heretic", 2, 1})});
        lobby.join(kAlice, "alice");
        lobby.join(kBob, "bob");
        lobby.join(kCarol, "carol");
        lobby.frame(kAlice, 0xC1, report({3, 8}));
        lobby.frame(kBob, 0xC1, report({3}));
        lobby.frame(kCarol, 0xC1, report({8}));
        out.clear();
    }

    std::vector<Out> out;
    Lobby lobby{[this](SessionId s, uint8_t type, std::span<const uint8_t> p) {
        out.push_back({s, type, Bytes(p.begin(), p.end())});
    }};
    LobbyActions actions{lobby,
                         [this](SessionId s, uint8_t type, std::span<const uint8_t> p) {
                             out.push_back({s, type, Bytes(p.begin(), p.end())});
                         },
                         [this](SessionId s, std::span<const uint8_t> p) {
                             out.push_back({s, 0, Bytes(p.begin(), p.end())});
                         }};

    static Bytes report(std::vector<uint8_t> games) {
        Bytes r{31, static_cast<uint8_t>(games.size()), 0};
        for (uint8_t g : games) {
            r.push_back(g);
            r.push_back(1);
        }
        return r;
    }
    std::vector<Out> take() { return std::exchange(out, {}); }
    std::vector<Out> to(SessionId s) const {
        std::vector<Out> v;
        for (const Out& o : out)
            if (o.to == s) v.push_back(o);
        return v;
    }
    // The texts of a dialog payload after its 7-byte head.
    static std::vector<std::string> texts(const Bytes& p) {
        std::vector<std::string> t;
        std::string cur;
        for (size_t i = 7; i < p.size(); ++i) {
            if (p[i] == 0) {
                t.push_back(cur);
                cur.clear();
            } else {
                cur += static_cast<char>(p[i]);
            }
        }
        return t;
    }
    void invite(SessionId from, uint16_t id, uint8_t game, uint8_t arena) {
        actions.frame(from, FRAME_INVITATION,
                      Bytes{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), game, arena});
    }
    // The reference of the invitation dialog the player got.
    uint16_t dialog_reference(SessionId s) {
        for (const Out& o : out)
            if (o.to == s && o.type == CMD_DIALOG) return o.payload[0] | (o.payload[1] << 8);
        ADD_FAILURE() << "no dialog for " << s;
        return 0;
    }
    void answer(SessionId s, uint16_t reference, uint8_t button) {
        actions.frame(s, FRAME_DIALOG_ANSWER,
                      Bytes{static_cast<uint8_t>(reference), static_cast<uint8_t>(reference >> 8),
                            ANSWER_INVITATION, button});
    }
    static std::string text(const Bytes& p) {
        return std::string(p.begin(), std::find(p.begin(), p.end(), uint8_t{0}));
    }
};

TEST_F(LobbyActionsTest, APrivateMessageComesFromTheSessionsOwnPlayer) {
    // alice claims to be carol (id 3); bob sees alice, with a reply button.
    Bytes frame{3, 0, 2, 0};
    for (char c : std::string("salut\n\x1F@H\n\n\n\n\n\n\n"))
        frame.push_back(static_cast<uint8_t>(c));
    frame.push_back(0);
    actions.frame(kAlice, FRAME_PRIVATE_MESSAGE, frame);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].to, kBob);
    EXPECT_EQ(out[0].type, CMD_DIALOG);
    const Bytes& p = out[0].payload;
    EXPECT_EQ(p[0] | (p[1] << 8), 1) << "alice's id";
    EXPECT_EQ(p[2], ANSWER_PRIVATE);
    EXPECT_EQ(p[3], 3) << "header, two lines, trailing empty lines dropped";
    EXPECT_EQ(p[6], 2);
    EXPECT_EQ(texts(p), (std::vector<std::string>{"Message de alice", "salut", " @H", "R\x82pondre",
                                                  "   OK  "}))
        << "control characters of the text become spaces";
    take();

    // To someone who is not there: the sender is told.
    actions.frame(kAlice, FRAME_PRIVATE_MESSAGE, Bytes{1, 0, 77, 0, 'x', 0});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].to, kAlice);
    EXPECT_EQ(out[0].type, CMD_MESSAGE);
    // The reply button's answer is taken without effect.
    take();
    actions.frame(kBob, FRAME_DIALOG_ANSWER, Bytes{1, 0, ANSWER_PRIVATE, 2});
    EXPECT_TRUE(out.empty());
}

TEST_F(LobbyActionsTest, AnAcceptedGameMakesAPrivateArenaOfBoth) {
    invite(kAlice, 2, 3, 0);
    ASSERT_EQ(to(kBob).size(), 1u);
    const Out d = to(kBob)[0];
    EXPECT_EQ(d.payload[2], ANSWER_INVITATION);
    EXPECT_EQ(texts(d.payload), (std::vector<std::string>{"alice vous invite", "\x85 jouer \x85",
                                                          "Doom 2", " Accepter", " Refuser "}));
    EXPECT_TRUE(to(kAlice).empty());
    const uint16_t ref = dialog_reference(kBob);
    take();

    answer(kCarol, ref, 1);
    EXPECT_TRUE(out.empty()) << "only the invitee answers";
    answer(kBob, ref, 1);
    ASSERT_FALSE(to(kAlice).empty());
    EXPECT_EQ(to(kAlice)[0].type, CMD_CLOSE_WINDOW) << "the wait ends";
    const Lobby::Arena* a = lobby.arena(1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->game, 3);
    EXPECT_EQ(a->access, 1);
    EXPECT_EQ(a->max_players, 4) << "the game's seats";
    EXPECT_EQ(a->members, (std::vector<SessionId>{kAlice, kBob}));
    EXPECT_EQ(actions.pending_invitations(), 0u);
    take();
    answer(kBob, ref, 1);
    EXPECT_TRUE(out.empty()) << "answered once";
}

TEST_F(LobbyActionsTest, ARefusalOrAWithdrawalEndsTheWait) {
    invite(kAlice, 2, 3, 0);
    uint16_t ref = dialog_reference(kBob);
    take();
    answer(kBob, ref, 2);
    ASSERT_EQ(to(kAlice).size(), 2u);
    EXPECT_EQ(to(kAlice)[0].type, CMD_CLOSE_WINDOW);
    EXPECT_EQ(text(to(kAlice)[1].payload), "bob refuse votre invitation");
    EXPECT_EQ(lobby.arena_count(), 0u);
    take();

    invite(kAlice, 2, 3, 0);
    ref = dialog_reference(kBob);
    take();
    actions.frame(kAlice, FRAME_WITHDRAW, {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].to, kBob);
    EXPECT_EQ(out[0].type, CMD_CLOSE_WINDOW) << "the invitee's dialog closes";
    take();
    answer(kBob, ref, 0xFF);
    answer(kBob, ref, 1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(lobby.arena_count(), 0u);

    // The inviter hangs up: the invitee's dialog closes too.
    invite(kAlice, 2, 3, 0);
    take();
    actions.leave(kAlice);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].to, kBob);
    EXPECT_EQ(out[0].type, CMD_CLOSE_WINDOW);
}

TEST_F(LobbyActionsTest, InvitationsTheServerRefuses) {
    // alice's public arena 1 for Doom 2 with 2 seats; carol's arena 2 for Heretic.
    lobby.open_arena(kAlice, 3, 2, 0);
    lobby.open_arena(kCarol, 8, 2, 0);
    struct Case {
        const char* name;
        uint16_t invitee;
        uint8_t game, arena;
    };
    const Case cases[] = {
        {"nobody has the id", 77, 3, 0},
        {"oneself", 1, 3, 0},
        {"a game the invitee lacks", 3, 3, 0},
        {"a game the inviter lacks", 2, 5, 0},
        {"game 0 without an arena", 2, 0, 0},
        {"an arena that is not there", 2, 0, 9},
        {"an arena the inviter is not in", 2, 0, 2},
        {"an arena of a game the invitee lacks", 3, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        take();
        invite(kAlice, c.invitee, c.game, c.arena);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].to, kAlice);
        EXPECT_EQ(out[0].type, CMD_MESSAGE);
        EXPECT_EQ(actions.pending_invitations(), 0u);
    }
    // Already in, then full.
    lobby.admit(kBob, 1);
    take();
    invite(kAlice, 2, 0, 1);
    EXPECT_EQ(text(out.at(0).payload), "Ce connect\x82 est d\x82j\x85 dans cette ar\x8Ane !");
    take();
    lobby.frame(kCarol, 0xC1, report({3, 8}));
    take();
    invite(kAlice, 3, 0, 1);
    EXPECT_EQ(text(out.at(0).payload), "Cette ar\x8Ane est compl\x8Ate");
}

TEST_F(LobbyActionsTest, AnInviteeEntersEvenAPrivateArena) {
    lobby.open_arena(kAlice, 3, 4, 1);
    take();
    invite(kAlice, 2, 0, 1);
    ASSERT_EQ(to(kBob).size(), 1u);
    EXPECT_EQ(texts(to(kBob)[0].payload)[1], "\x85 entrer dans l'ar\x8Ane");
    EXPECT_EQ(texts(to(kBob)[0].payload)[3], "de alice \x85 4 joueurs");
    const uint16_t ref = dialog_reference(kBob);
    take();
    answer(kBob, ref, 1);
    EXPECT_EQ(lobby.arena(1)->members, (std::vector<SessionId>{kAlice, kBob}));
    for (const Out& o : out) EXPECT_NE(o.type, CMD_CLOSE_WINDOW) << "no wait to end";
}

TEST_F(LobbyActionsTest, DetailsOfAPlayerAndOfAnArenaArePages) {
    lobby.set_card(kBob, "Joueur du soir\nDoom surtout");
    lobby.open_arena(kBob, 3, 4, 1);
    take();
    EXPECT_TRUE(actions.text_command(kAlice, "*USER2\n"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, 0) << "videotex bytes";
    const std::string page(out[0].payload.begin(), out[0].payload.end());
    EXPECT_EQ(page[0], '\x0C');
    for (const char* t : {"Fiche de bob", "Doom 2", "Joueur du soir", "Doom surtout"})
        EXPECT_NE(page.find(t), std::string::npos) << t;
    take();

    EXPECT_TRUE(actions.text_command(kAlice, "*FOR1\n"));
    ASSERT_EQ(out.size(), 1u);
    const std::string arena(out[0].payload.begin(), out[0].payload.end());
    for (const char* t : {"Doom 2", "bob", "Joueurs: 1/4"})
        EXPECT_NE(arena.find(t), std::string::npos) << t;
    take();

    // Unknown ids are told; other texts are not these commands.
    EXPECT_TRUE(actions.text_command(kAlice, "*USER99\n"));
    EXPECT_TRUE(actions.text_command(kAlice, "*FOR9\n"));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].type, CMD_MESSAGE);
    EXPECT_EQ(out[1].type, CMD_MESSAGE);
    for (const char* t : {"*USER\n", "*USERx\n", "*FOR256\n", "*USER70000\n", "ACCUEIL"})
        EXPECT_FALSE(actions.text_command(kAlice, t)) << t;
}

TEST_F(LobbyActionsTest, AVisitingCardCannotPlaceButtonsOnAnotherPage) {
    lobby.set_card(kBob, "\x1F@H\n\x1F@AKlik:ACTION\r");
    take();
    actions.text_command(kAlice, "*USER2\n");
    ASSERT_EQ(out.size(), 1u);
    const std::string page(out[0].payload.begin(), out[0].payload.end());
    EXPECT_EQ(page.find("H\n"), std::string::npos);
    EXPECT_EQ(page.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace server
