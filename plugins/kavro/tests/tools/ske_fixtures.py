"""Writes the plug-in tests' ske files: python3 ske_fixtures.py OUTDIR.

Each fixture below is one file named after its function; the C++ tests
hold what reading it must give. walker() is the whole-feature file that
the instance, pose, command and whole-process tests play.
"""

import math
import os
import sys

from ske_writer import Ske, name, pin, u32, i32, u8, f32, CHUNK_ANIMS

FIXTURES = {}


def fixture(function):
    FIXTURES[function.__name__ + '.ske'] = function
    return function


def one_anim(**keyframe):
    k = {'duration': 600, 'pins': [pin()]}
    k.update(keyframe)
    return [{'name': 'a', 'keyframes': [k]}]


def walker_keyframe(k, arm_angle):
    return {'duration': 600, 'firstEvent': [-1, 0, 1, -1][k], 'eventCount': [0, 1, 2, 0][k],
            'pins': [pin(id=0),
                     pin(angle=0.0, length=64.0, parent=0, skin=0, id=1),
                     pin(angle=arm_angle, length=32.0, parent=1, skin=1, id=2)]}


def walker_of(texture, key=0):
    """Three pins (root, body along x, arm), two animations, two skins of
    one texture, three events, names and a box; 1 pixel per unit."""
    s = Ske(version=3, pin_count=3, time_base=1200, unit_scale=1)
    s.textures([(texture, key)], [(0, 0, 0, 64, 32), (0, 0, 32, 32, 16)])
    s.anims([{'name': 'walk', 'speed': 1.0,
              'keyframes': [walker_keyframe(k, 0.5 + 0.25 * k) for k in range(4)]},
             {'name': 'Wave', 'speed': 2.0,
              'keyframes': [{'duration': 1200, 'pins': [pin(id=0),
                                                         pin(angle=1.0, length=64.0, parent=0, skin=0, id=1),
                                                         pin(angle=2.0, length=32.0, parent=1, skin=1, id=2)]},
                            {'duration': 1200, 'pins': [pin(id=0),
                                                         pin(angle=1.5, length=64.0, parent=0, skin=0, id=1),
                                                         pin(angle=2.5, length=32.0, parent=1, skin=1, id=2)]}]}])
    s.skins([(0, 0.0, 0.0, 1.0, 1.0, 0.0, 0), (0, 0.0, 0.0, 1.0, 1.0, 0.0, 9)])
    s.names(['root', 'body', 'arm'], events=['step', 'land'], boxes=['hit'])
    s.events([(0, 9, [1.5, 7]), (1, 2, [42]), (5, 3 | (1 << 4), [1, 2, 3.25])])
    s.aabbs([(0.0, 0.0, 10.0, 10.0, 1, 2)])
    return s.end()


@fixture
def walker():
    return walker_of('skin.png')


@fixture
def walker_sub():
    return walker_of('sub/skin.png')


@fixture
def walker_up():
    return walker_of('../skin.png')


@fixture
def walker_keyed():
    return walker_of('skin.png', 0x00FF00)


@fixture
def v2():
    return Ske(version=2, pin_count=1).anims(one_anim()).end()


@fixture
def v3_noflags():
    return Ske(version=3, flags=0, pin_count=1).anims(one_anim()).end()


@fixture
def v3_negative_scale():
    return Ske(version=3, pin_count=1, unit_scale=-2).anims(one_anim()).end()


@fixture
def bad_zero_byte():
    return Ske(version=3, zero=1).end()


@fixture
def bad_magic():
    return Ske(version=3, magic=b'Tvlx').end()


@fixture
def bad_version():
    return Ske(version=1).end()


@fixture
def short():
    s = Ske()
    s.head = b'Tvl'
    return s


@fixture
def size_plus_one():
    return Ske(version=3).skins([(-1, 0.0, 0.0, 1.0, 1.0, 0.0)], version=1, size=30).end()


@fixture
def size_minus_one():
    return Ske(version=3).skins([(-1, 0.0, 0.0, 1.0, 1.0, 0.0)], version=1, size=28).end()


@fixture
def no_end():
    return Ske(version=3, pin_count=1).anims(one_anim())


@fixture
def name32():
    return Ske(version=3, pin_count=1).anims([{'name': 'n' * 31, 'keyframes': []}]).end()


@fixture
def name33():
    return Ske(version=3, pin_count=1).anims([{'name': 'n' * 32, 'keyframes': []}]).end()


@fixture
def name0():
    # One spare byte, so that the count fits the chunk.
    return Ske(version=3).anims([{'name': u32(0) + b'\0', 'keyframes': []}]).end()


@fixture
def name_unterminated():
    return Ske(version=3).anims([{'name': name('abc', terminate=False), 'keyframes': []}]).end()


@fixture
def names_v1():
    return Ske(version=3, pin_count=3).names(['a', 'bb', 'ccc'], version=1, skip=[2, 0, 3]).end()


@fixture
def internal_chunks():
    return Ske(version=3).chunk(5, b'12345').chunk(200, b'').chunk(77, b'x' * 9).end()


@fixture
def anims_v1():
    return Ske(version=3, pin_count=2).anims(
        [{'name': 'old', 'keyframes': [{'duration': 300, 'pins': [pin(), pin(angle=1.0, length=2.0, parent=0)]}]}],
        version=1).end()


@fixture
def textures_v1():
    return Ske(version=3).textures([('a.png', 0), ('b.png', 0)], [(1, 1, 2, 3, 4)], version=1).end()


def bad_version_fixture(chunk, version):
    s = Ske(version=3)
    return s.chunk(chunk, u8(version) + u32(0) * 3)


for chunk_name, chunk_id, version in [('textures', 4, 3), ('anims', 6, 0), ('anims', 6, 5), ('skins', 7, 3),
                                      ('names', 8, 4), ('events', 9, 3), ('aabbs', 10, 2)]:
    FIXTURES['%s_v%d.ske' % (chunk_name, version)] = (lambda c=chunk_id, v=version: bad_version_fixture(c, v))

HUGE = 1 << 28


@fixture
def huge_files():
    return Ske(version=3).chunk(4, u8(2) + u32(HUGE) + b'\0' * 64).end()


@fixture
def huge_textures():
    return Ske(version=3).chunk(4, u8(2) + u32(0) + u32(HUGE) + b'\0' * 64).end()


@fixture
def huge_anims():
    return Ske(version=3).chunk(6, u8(4) + u32(HUGE) + b'\0' * 64).end()


@fixture
def huge_keyframes():
    return Ske(version=3).chunk(6, u8(4) + u32(1) + name('a') + f32(1.0) + u32(HUGE) + u32(1) + b'\0' * 64).end()


@fixture
def huge_pins():
    return Ske(version=3).chunk(6, u8(4) + u32(1) + name('a') + f32(1.0) + u32(1) + u32(HUGE) + b'\0' * 64).end()


@fixture
def huge_skins():
    return Ske(version=3).chunk(7, u8(2) + u32(HUGE) + b'\0' * 64).end()


@fixture
def huge_pin_names():
    return Ske(version=3, pin_count=HUGE).chunk(8, u8(3) + b'\0' * 64).end()


@fixture
def huge_event_names():
    return Ske(version=3).chunk(8, u8(3) + u32(HUGE) + b'\0' * 64).end()


@fixture
def huge_box_names():
    return Ske(version=3).chunk(8, u8(3) + u32(0) + u32(HUGE) + b'\0' * 64).end()


@fixture
def huge_events():
    return Ske(version=3).chunk(9, u8(2) + u32(HUGE) + b'\0' * 64).end()


@fixture
def huge_aabbs():
    return Ske(version=3).chunk(10, u8(1) + u32(HUGE) + b'\0' * 64).end()


def tree(pins_of_keyframe, skins=None, textures=None, events=None, speed=1.0, time_base=1200, unit_scale=1,
         durations=None):
    """One animation whose keyframes have the given pins; optional skins,
    textures (one texture file) and events."""
    s = Ske(version=3, pin_count=len(pins_of_keyframe[0]), time_base=time_base, unit_scale=unit_scale)
    if textures is not None:
        s.textures([('skin.png', 0)], textures)
    keyframes = []
    for i, pins in enumerate(pins_of_keyframe):
        k = {'duration': durations[i] if durations else 600, 'pins': pins}
        if isinstance(pins, tuple):
            k = {'duration': 600, 'pins': pins[0], 'firstEvent': pins[1], 'eventCount': pins[2]}
        keyframes.append(k)
    s.anims([{'name': 'a', 'speed': speed, 'keyframes': keyframes}])
    if skins is not None:
        s.skins(skins)
    if events is not None:
        s.events(events)
    return s.end()


@fixture
def bad_parent():
    return tree([[pin(), pin(parent=3), pin(parent=0)]])


@fixture
def bad_parent_low():
    return tree([[pin(), pin(parent=-2)]])


@fixture
def self_parent():
    return tree([[pin(), pin(parent=0), pin(parent=2)]])


@fixture
def cycle():
    return tree([[pin(), pin(parent=3), pin(parent=1), pin(parent=2)]])


@fixture
def bad_skin():
    return tree([[pin(), pin(parent=0, skin=1)]], skins=[(-1, 0.0, 0.0, 1.0, 1.0, 0.0)])


@fixture
def bad_skin_texture():
    return tree([[pin()]], skins=[(2, 0.0, 0.0, 1.0, 1.0, 0.0)], textures=[(0, 0, 0, 1, 1), (0, 0, 0, 1, 1)])


@fixture
def bad_texture_file():
    return tree([[pin()]], textures=[(0, 0, 0, 1, 1), (1, 0, 0, 1, 1)])


@fixture
def bad_first_event():
    return tree([[pin()], ([pin()], 2, 1)], events=[(0, 0, []), (0, 0, [])])


@fixture
def bad_event_count():
    return tree([[pin()], ([pin()], 1, 2)], events=[(0, 0, []), (0, 0, [])])


@fixture
def negative_first_event():
    return tree([([pin()], -1, 1)], events=[(0, 0, [])])


@fixture
def nan_speed():
    return tree([[pin()]], speed=float('nan'))


@fixture
def nan_angle():
    return tree([[pin(), pin(parent=0, angle=float('nan'))]])


@fixture
def inf_length():
    return tree([[pin(), pin(parent=0, length=float('inf'))]])


@fixture
def nan_size():
    return tree([[pin(size=float('-nan'))]])


@fixture
def inf_skin_scale():
    return tree([[pin()]], skins=[(-1, 0.0, 0.0, float('inf'), 1.0, 0.0)])


@fixture
def time_base_zero():
    return tree([[pin()]], time_base=0)


@fixture
def unit_scale_zero():
    return tree([[pin()]], unit_scale=0)


@fixture
def repeated_anims():
    s = Ske(version=3, pin_count=2)
    many = [{'name': 'x%d' % a, 'keyframes': [{'pins': [pin(), pin(parent=0)]} for _ in range(3)]}
            for a in range(3)]
    s.anims(many)
    s.anims([{'name': 'last', 'keyframes': [{'pins': [pin(), pin(parent=0, length=5.0)]}]}])
    return s.end()


@fixture
def repeated_keyframes():
    s = Ske(version=3, pin_count=1)
    s.anims([{'name': 'x', 'keyframes': [{'pins': [pin()]} for _ in range(5)]}])
    s.anims([{'name': 'x', 'keyframes': [{'pins': [pin()]} for _ in range(2)]},
             {'name': 'y', 'keyframes': [{'pins': [pin()]} for _ in range(4)]}])
    return s.end()


@fixture
def zero_length_skins():
    """Skins on a root pin and on a pin of length 0; a texture rectangle
    that leaves its 64x48 picture."""
    return tree([[pin(skin=0), pin(parent=0, angle=1.0, skin=0)]], skins=[(0, 0.0, 0.0, 1.0, 1.0, 0.0)],
                textures=[(0, -5, 40, 100, 8)])


@fixture
def zero_durations():
    return tree([[pin()], [pin()], [pin()]], durations=[0, 600, 0])


@fixture
def all_zero_durations():
    return tree([[pin()], [pin()]], durations=[0, 0])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for file_name, build in FIXTURES.items():
        build().write(os.path.join(out, file_name))


if __name__ == '__main__':
    main()
