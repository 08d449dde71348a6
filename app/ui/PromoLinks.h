// Built-in link settings of the promotion windows (the advertised product's maker, its editions,
// the reseller and the maker's games) and the games shown.
#pragma once

#include <array>
#include <string>

// Site of the advertised product's maker (caution window and exit offer).
inline const std::string ProductSiteLink = "https://www.example.org/";
// Page of the product's professional edition (caution window, ">>").
inline const std::string ProEditionLink = "https://www.example.org/brightfix/pro";
// Installer of the professional edition (caution window, download picture).
inline const std::string ProDownloadLink =
    "https://www.example.org/download/brightfix-pro-setup.exe";
// Reseller's purchase page: the product's number there and a promotion code (exit offer).
inline const std::string PurchaseLink = "https://shop.example.com/buy?productid=30417&pc=LAZ20";

struct GameTile {
    const char* title;
    const char* picture; // built-in image name
    const char* link;
};

// The twelve tiles of the games window, left to right, top to bottom.
inline constexpr std::array<GameTile, 12> GamePageLinks{{
    {"Marble Drift", "game01", "https://games.example.com/marble-drift"},
    {"Star Lanes", "game02", "https://games.example.com/star-lanes"},
    {"Pipe Works", "game03", "https://games.example.com/pipe-works"},
    {"Gem Cascade", "game04", "https://games.example.com/gem-cascade"},
    {"Word Hive", "game05", "https://games.example.com/word-hive"},
    {"Tile Tower", "game06", "https://games.example.com/tile-tower"},
    {"Sky Hopper", "game07", "https://games.example.com/sky-hopper"},
    {"Garden Snake", "game08", "https://games.example.com/garden-snake"},
    {"Comet Chase", "game09", "https://games.example.com/comet-chase"},
    {"Bubble Reef", "game10", "https://games.example.com/bubble-reef"},
    {"Crystal Maze", "game11", "https://games.example.com/crystal-maze"},
    {"Block Drop", "game12", "https://games.example.com/block-drop"},
}};
