import { TOOL_NAMES } from './tools';
import { isPlainObject, argumentsObject } from './text';
import type { ToolCall } from './types';

/** Index of the brace that closes the object opened at `start`, or -1 when the text ends first. */
function closingBrace(text: string, start: number): number {
  let depth = 0;
  let inString = false;
  let escaped = false;
  for (let i = start; i < text.length; i += 1) {
    const c = text[i];
    if (inString) {
      if (escaped) escaped = false;
      else if (c === '\\') escaped = true;
      else if (c === '"') inString = false;
    } else if (c === '"') {
      inString = true;
    } else if (c === '{') {
      depth += 1;
    } else if (c === '}') {
      depth -= 1;
      if (depth === 0) return i;
    }
  }
  return -1;
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** The call an object describes, when it names one of our tools with usable arguments. */
function callFrom(source: string): ToolCall | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(source);
  } catch {
    return null;
  }
  if (!isPlainObject(parsed)) return null;
  const fn = isPlainObject(parsed.function) ? parsed.function : {};
  const name = present(parsed.name) ? parsed.name : fn.name;
  if (typeof name !== 'string' || !TOOL_NAMES.has(name)) return null;
  const raw = [parsed.arguments, parsed.parameters, fn.arguments].find(present) ?? {};
  if (typeof raw === 'string') {
    try {
      JSON.parse(raw);
    } catch {
      return null;
    }
  }
  return { function: { name, arguments: argumentsObject(raw) } };
}

/**
 * Finds the tool calls a model wrote as JSON objects into its text instead of the tool-call field,
 * in text order. An object naming no known tool is searched for known calls nested inside it.
 */
export function recoverToolCalls(text: string): ToolCall[] {
  const found: ToolCall[] = [];
  let position = 0;
  while (position < text.length) {
    const open = text.indexOf('{', position);
    if (open < 0) break;
    const close = closingBrace(text, open);
    if (close < 0) break;
    const call = callFrom(text.slice(open, close + 1));
    if (call) {
      found.push(call);
      position = close + 1;
    } else {
      position = open + 1;
    }
  }
  return found;
}
