/*
 * Builds the main window's menu bar from static tables and ties its entries to dialogs, lists,
 * help topics and the way out. The actions are thin wrappers that take the MENU* demanded by the
 * entry's function pointer and ignore it. install_main_menus hands the bar to the menu code, from
 * which the actions are then run; main_menu gives out the same menus by index.
 */
#include "client/app/main_menus.h"

#include "client/app/quit.h"
#include "client/lobby/about.h"
#include "client/lobby/catalogue.h"
#include "client/lobby/config_dialogs.h"
#include "client/lobby/list_dialogs.h"
#include "client/lobby/lobby_actions.h"
#include "client/lobby/lobby_lists.h"
#include "client/serial/hardware_test.h"
#include "pc/cp437.h"

namespace {

void about(MENU*) {
    show_about();
}
void quit(MENU*) {
    quit_dialog();
}
void own_games(MENU*) {
    show_own_games();
}
void supported_games(MENU*) {
    show_supported_games();
}
void all_players(MENU*) {
    show_all_players();
}
void possible_opponents(MENU*) {
    show_possible_opponents();
}
void personal(MENU*) {
    personal_parameters_dialog();
}
void card(MENU*) {
    visiting_card_dialog();
}
// The dialog's answer is dropped here; the first run, by contrast, opens the stored port when it
// is 0.
void serial_port(MENU*) {
    serial_port_dialog();
}
void modem_list(MENU*) {
    modem_list_dialog();
}
void modem_settings(MENU*) {
    modem_settings_dialog();
}
void server_list(MENU*) {
    server_list_dialog();
}
void service_access(MENU*) {
    service_access_dialog();
}
void test_hardware(MENU*) {
    hardware_test();
}
void help_connexion(MENU*) {
    show_help_topic("CONNEX");
}
void help_windows(MENU*) {
    show_help_topic("FENETRES");
}
void help_multiplayer(MENU*) {
    show_help_topic("MULTIJEU");
}
void help_arenas(MENU*) {
    show_help_topic("ARENE");
}
void help_disconnect(MENU*) {
    show_help_topic("DECONNEX");
}
void help_problems(MENU*) {
    show_help_topic("PROBLEME");
}

// hot counts from 0 into the converted text, one byte a character: in "Paramétrage Modem" the é is
// a single byte of code page 437, so 12 falls on the M. Changing a caption means recounting it.
MENUITEM item(const char* text, uint8_t hot, void (*action)(MENU*)) {
    return MENUITEM{text, hot, action, 1, 0};
}

MENU g_system{1,
              0,
              "Système"_cp,
              0,
              {item("A propos de KORVANELLE", 0, about), item("Quitter        F10", 0, quit)}};

MENU g_games{100,
             0,
             "Jeux",
             0,
             {item("Consulter la liste de vos jeux", 0, own_games),
              item("Ajouter des jeux à votre liste"_cp, 0, supported_games),
              item("Liste des jeux supportés"_cp, 0, supported_games),
              item("Liste de tous les connectés"_cp, 0, all_players),
              item("Liste des adversaires possibles", 0, possible_opponents)}};

MENU g_configuration{
    160,
    0,
    "Configuration",
    0,
    {item("Paramètres personnels"_cp, 0, personal), item("Votre Carte de Visite", 0, card),
     item("Port Série"_cp, 5, serial_port), item("Choix du modem", 0, modem_list),
     item("Paramétrage Modem"_cp, 12, modem_settings), item("Choix du serveur", 1, server_list),
     item("Accès au service"_cp, 0, service_access),
     item("Test du matériel"_cp, 0, test_hardware)}};

MENU g_help{
    294,
    0,
    "Aide",
    0,
    {item("Connexion", 0, help_connexion), item("Les Fenêtres"_cp, 4, help_windows),
     item("Jouer à plusieurs"_cp, 0, help_multiplayer), item("Les Arènes"_cp, 4, help_arenas),
     item("Déconnexion"_cp, 0, help_disconnect), item("En cas de Problème"_cp, 10, help_problems)}};

// The order here is the index main_menu takes. Both functions below carry the count 4 as a
// literal, so a fifth menu must change them too.
MENU* const g_bar[] = {&g_system, &g_games, &g_configuration, &g_help};

}  // namespace

void install_main_menus() {
    set_menu_bar_list(4, g_bar);
}

// Any index outside 0..3, negative ones included, gives nullptr.
MENU* main_menu(int16_t i) {
    return i >= 0 && i < 4 ? g_bar[i] : nullptr;
}
