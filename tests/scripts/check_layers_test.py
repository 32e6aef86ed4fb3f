#!/usr/bin/env python3
"""scripts/check-layers on small trees of its own: forward declarations of classes of a
layer the file's layer does not build on are refused, those of its own layer, of layers
below and of names outside src/ are not. Argument: the check-layers script."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None

LAYERS = """# bottom first
low     nexora_low
high    nexora_high  low
side    nexora_side  low
"""

# A tree that keeps every rule: each layer declares forward only what it may name.
CLEAN = {
    'src/low/low_thing.h': 'namespace n {\nclass TLowThing {\n};\nclass TLowOther;\n}\n',
    'src/low/low_other.h': 'namespace n {\nstruct TLowOther final : TBase {};\n}\n',
    'src/high/high_thing.h': ('#include "low/low_thing.h"\nclass QWidget;\nnamespace n {\nclass TLowThing;\n'
                              'class THighThing\n{\n  struct TInner;\n};\n}\n'),
    'src/high/high_thing.cpp': '#include "high/high_thing.h"\nstruct n::THighThing::TInner {};\n',
    'src/side/side_thing.h': 'namespace n {\nclass TSideThing : public TLowThing {};\n}\n',
}


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in {'src/layers.txt': LAYERS, **files}.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w', encoding='utf-8') as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, check=False)
        return done.returncode, done.stdout


class ForwardDeclarations(unittest.TestCase):
    def test_a_clean_tree_passes(self):
        self.assertEqual(run(CLEAN), (0, ''))

    def test_declarations_of_a_layer_not_built_on_are_refused(self):
        cases = [
            ('up', 'src/low/low_hook.h', 'namespace n {\nclass THighThing;\n}\n',
             'src/low/low_hook.h:2: declares "class THighThing;" of layer high, which layer low does not build on'),
            ('sideways', 'src/side/side_hook.h', '  struct THighThing;\n',
             'src/side/side_hook.h:1: declares "struct THighThing;" of layer high, which layer side does not build '
             'on'),
            ('up from a source file', 'src/low/low_hook.cpp', '// a hook\nclass TSideThing;\n',
             'src/low/low_hook.cpp:2: declares "class TSideThing;" of layer side, which layer low does not build '
             'on'),
        ]
        for name, path, text, message in cases:
            with self.subTest(name):
                self.assertEqual(run({**CLEAN, path: text}), (1, message + '\n'))

    def test_a_name_defined_below_as_well_passes(self):
        # A class of the same name in a layer the file builds on is the one it means.
        files = {**CLEAN, 'src/low/twin.h': 'class THighThing {};\n', 'src/low/low_hook.h': 'class THighThing;\n'}
        self.assertEqual(run(files), (0, ''))

    def test_includes_going_up_are_still_refused(self):
        code, out = run({**CLEAN, 'src/low/low_hook.h': '#include "high/high_thing.h"\n'})
        self.assertEqual(code, 1)
        self.assertIn('src/low/low_hook.h:1: includes "high/high_thing.h" of layer high, which layer low does not '
                      'build on', out)


if __name__ == '__main__':
    unittest.main()
