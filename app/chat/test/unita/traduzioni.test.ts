/// <reference types="node" />
// Every interface text the page passes to t() has an English entry with the same
// placeholders; found by reading the sources' syntax trees.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import ts from 'typescript';
import { INGLESE } from '../../src/lingua/inglese';

const radice = join(process.cwd(), 'src');

function sorgenti(cartella: string): string[] {
  return readdirSync(cartella).flatMap((nome) => {
    const p = join(cartella, nome);
    if (statSync(p).isDirectory()) return sorgenti(p);
    return /\.tsx?$/.test(nome) ? [p] : [];
  });
}

function testiTradotti(file: string): string[] {
  const sorgente = ts.createSourceFile(file, readFileSync(file, 'utf8'), ts.ScriptTarget.Latest, true);
  const trovati: string[] = [];
  const visita = (n: ts.Node) => {
    if (ts.isCallExpression(n) && ts.isIdentifier(n.expression) && n.expression.text === 't') {
      const primo = n.arguments[0];
      if (primo && (ts.isStringLiteral(primo) || ts.isNoSubstitutionTemplateLiteral(primo))) trovati.push(primo.text);
    }
    ts.forEachChild(n, visita);
  };
  visita(sorgente);
  return trovati;
}

const segnaposti = (testo: string) => [...testo.matchAll(/\{\d+\}/g)].map((m) => m[0]).sort();

test('every interface text has its English entry with the same placeholders', () => {
  const mancanti: string[] = [];
  let contati = 0;
  for (const file of sorgenti(radice)) {
    for (const testo of testiTradotti(file)) {
      contati++;
      const inglese = INGLESE[testo];
      if (inglese === undefined) mancanti.push(`${relative(radice, file)}: ${testo}`);
      else assert.deepEqual(segnaposti(inglese), segnaposti(testo), testo);
    }
  }
  assert.ok(contati > 10, 'the scan found the texts');
  assert.deepEqual(mancanti, []);
});
