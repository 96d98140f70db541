#pragma once

// Generated animations shaped as text animations are, for the export
// benchmarks: the same text on every run.
#include <QByteArray>
#include <cstdint>
#include <iterator>
#include <vector>

#include "BenchSupport.h"

namespace quibbet::bench {

constexpr int kColumns = 67;
constexpr int kRows = 13;

// A small figure, drawn in turns from its poses; spaces leave the scene seen.
struct Sprite {
    std::vector<std::vector<const char*>> poses;
};

inline const Sprite kSprites[] = {
    {{{" o ", "/|\\", "/ \\"}, {" o ", "/|\\", " | "}}},
    {{{"\\o/", " | ", "/ \\"}, {"_o_", " | ", "| |"}}},
    {{{" __", "(oo)", "/||\\"}, {" __", "(oo)", "\\||/"}}},
    {{{"  _/\\_", " (____)", "  o  o"}, {"  _/\\_", " (____)", "  O  O"}}},
    {{{"v"}, {"^"}}},
    {{{"~v~"}, {"-^-"}}},
};

inline const char* const kSayings[] = {
    "Where are you going at this hour?",
    "Follow me, and keep quiet.",
    "The storm is coming from the west.",
    "I have seen this place before.",
    "Run!",
    "Not yet... wait for the signal.",
    "It was here all along.",
    "We leave at dawn.",
    "Who goes there?",
    "Look up, over the roofs!",
};

using Scene = std::vector<QByteArray>;

// A night sky over houses and trees that stand on the ground.
inline Scene makeScene(Random& random, int& ground) {
    Scene scene(kRows, QByteArray(kColumns, ' '));
    ground = 9 + int(random.below(2));
    for (int x = 0; x < kColumns; ++x) {
        if (random.below(9) == 0) scene[int(random.below(3))][x] = random.below(3) ? '.' : '*';
        scene[ground][x] = "_=~-"[random.below(4) == 0 ? 1 + random.below(3) : 0];
    }
    for (int x = int(random.below(5)); x < kColumns - 8;) {
        if (random.below(2)) {
            const int width = 4 + int(random.below(4)), height = 2 + int(random.below(4));
            const int top = ground - height;
            for (int i = 1; i < width - 1; ++i) scene[top - 1][x + i] = '_';
            for (int y = top; y < ground; ++y) {
                scene[y][x] = '|';
                scene[y][x + width - 1] = '|';
                for (int i = 1; i < width - 1; ++i) {
                    scene[y][x + i] = random.below(5) == 0 ? '#' : ' ';
                }
            }
            x += width;
        } else {
            scene[ground - 3][x + 1] = '^';
            scene[ground - 2][x] = '/';
            scene[ground - 2][x + 2] = '\\';
            scene[ground - 1][x + 1] = '|';
            x += 3;
        }
        x += 2 + int(random.below(10));
    }
    return scene;
}

struct Figure {
    const Sprite* sprite;
    int x, y, step, every, pose;
};

inline void draw(Scene& scene, const Figure& figure) {
    const auto& pose = figure.sprite->poses[std::size_t(figure.pose) % figure.sprite->poses.size()];
    for (std::size_t row = 0; row < pose.size(); ++row) {
        const QByteArray line(pose[row]);
        for (int column = 0; column < line.size(); ++column) {
            const int x = figure.x + column, y = figure.y + int(row);
            if (line[column] != ' ' && x >= 0 && x < kColumns && y < kRows)
                scene[y][x] = line[column];
        }
    }
}

// A story told as text animations tell one: a still scene, over which a few
// small figures walk, drive and fly, lights go on and off, and now and then
// someone's words are typed out beneath; every few hundred frames the scene
// is another.
inline QByteArray makeStory(int frames) {
    Random random;
    QByteArray text;
    Scene scene;
    std::vector<Figure> figures;
    int ground = 0, sceneLeft = 0, saying = -1, typed = 0, sayingLeft = 0;
    for (int frame = 0; frame < frames; ++frame) {
        if (sceneLeft-- == 0) {
            scene = makeScene(random, ground);
            sceneLeft = 250 + int(random.below(250));
            figures.clear();
            const int count = 2 + int(random.below(3));
            for (int i = 0; i < count; ++i) {
                const Sprite& sprite = kSprites[random.below(std::size(kSprites))];
                const bool flies = sprite.poses[0].size() == 1;
                figures.push_back({&sprite, int(random.below(kColumns)),
                                   flies ? int(random.below(4)) : ground - 3,
                                   random.below(2) ? 1 : -1, 1 + int(random.below(3)), 0});
            }
        }
        for (Figure& figure : figures) {
            if (frame % figure.every) continue;
            figure.x += figure.step;
            ++figure.pose;
            if (figure.x < -6) {
                figure.x = kColumns;
            } else if (figure.x > kColumns) {
                figure.x = -6;
            }
        }
        Scene shown = scene;
        if ((frame / 7) % 2) {
            for (QByteArray& line : shown) line.replace('#', 'o');
        }
        for (const Figure& figure : figures) draw(shown, figure);
        int delay = 80 + 20 * int(random.below(3));
        if (saying < 0 && random.below(40) == 0) {
            saying = int(random.below(std::size(kSayings)));
            typed = 0;
        }
        if (saying >= 0) {
            const QByteArray words(kSayings[saying]);
            if (typed < words.size()) {
                ++typed;
                delay = 50;
            } else if (sayingLeft == 0) {
                sayingLeft = 20 + int(random.below(20));
                delay = 1000;
            } else if (--sayingLeft == 0) {
                saying = -1;
            }
            if (saying >= 0) shown[kRows - 1].replace(2, typed, words.left(typed));
        }
        for (const QByteArray& line : shown) text += line + "\r\n";
        text += "<" + QByteArray::number(delay) + ">\r\n";
    }
    return text;
}

// Whole fifteenths of a second in milliseconds, as animations made for
// fifteen frames a second have their delays.
inline int fifteenths(int n) { return (n * 1000 + 7) / 15; }

// An animation of the shape that text animations shared on the web have: in
// long stretches the scene stands still and one figure moves across it a
// step at a time, now and then pausing on the same frame; many frames differ
// from the one before in a character or two only (a star twinkles, a light
// goes on); the delays are whole fifteenths of a second, a pause now and then
// a second or two; and a shot seen long before comes back frame for frame.
inline QByteArray makeFilm(int frames) {
    Random random;
    struct Shot {
        Scene scene;
        int ground;
        const Sprite* sprite;
        int x, step, length;
        std::uint32_t seed;
    };
    std::vector<Shot> shots;
    QByteArray text;
    int made = 0;
    while (made < frames) {
        Shot shot;
        if (shots.size() > 3 && random.below(3) == 0) {
            shot = shots[random.below(std::uint32_t(shots.size() - 2))];  // seen long before
        } else {
            shot.scene = makeScene(random, shot.ground);
            shot.sprite = &kSprites[random.below(4)];  // one that walks on the ground
            shot.step = random.below(2) ? 1 : -1;
            shot.x = shot.step > 0 ? -4 : kColumns - 2;
            shot.length = 60 + int(random.below(200));
            shot.seed = random.below(1u << 30);
            shots.push_back(shot);
        }
        // The shot plays alike each time it comes.
        Random within;
        for (std::uint32_t i = 0; i < shot.seed % 97; ++i) within.below(2);
        Scene scene = shot.scene;
        Figure figure{shot.sprite, shot.x, shot.ground - 3, shot.step, 1, 0};
        for (int i = 0; i < shot.length && made < frames; ++i, ++made) {
            int delay = fifteenths(1);
            switch (within.below(12)) {
                case 0:
                case 1: {
                    // One character of the scene changes: a star, a light.
                    const int y = int(within.below(std::uint32_t(shot.ground)));
                    const int x = int(within.below(kColumns));
                    char& c = scene[y][x];
                    c = c == ' '   ? '.'
                        : c == '.' ? '*'
                        : c == '*' ? ' '
                        : c == '#' ? 'o'
                        : c == 'o' ? '#'
                                   : c;
                    break;
                }
                case 2:
                    delay = fifteenths(2 + int(within.below(3)));  // the figure pauses
                    break;
                case 3:
                    if (within.below(6) == 0) delay = fifteenths(15 * (1 + int(within.below(2))));
                    break;
                default:
                    figure.x += figure.step;
                    ++figure.pose;
                    if (figure.x < -6) {
                        figure.x = kColumns;
                    } else if (figure.x > kColumns) {
                        figure.x = -6;
                    }
                    break;
            }
            Scene shown = scene;
            draw(shown, figure);
            for (const QByteArray& line : shown) text += line + "\r\n";
            text += "<" + QByteArray::number(delay) + ">\r\n";
        }
    }
    return text;
}

}  // namespace quibbet::bench
