// karov-players: the sysop's tool for the game's player file and bulletins.
#include <iostream>
#include <string>
#include <vector>

#include "players/players_cli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return players::run_players(args, std::cout, std::cerr);
}
