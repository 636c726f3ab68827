// The report page: everything it shows is built here from the JSON data element, with text
// nodes only, so no keyword is ever read as markup.
(function () {
  'use strict';

  var SVG_NS = 'http://www.w3.org/2000/svg';
  var ROW_HEIGHT = 26;
  var RADIAL_LIMIT = 300;
  var data = JSON.parse(document.getElementById('report-data').textContent);
  var texts = data.texts;
  var rows = data.rows;
  var rowCount = rows.length / 7;
  var cols = data.columns;

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = String(text);
    return node;
  }
  function svg(tag, attributes) {
    var node = document.createElementNS(SVG_NS, tag);
    for (var name in attributes) node.setAttribute(name, attributes[name]);
    return node;
  }
  function keywordOf(r) { return rows[r * 7]; }
  function parentOf(r) { return rows[r * 7 + 1]; }
  function seedOf(r) { return rows[r * 7 + 2]; }
  function levelOf(r) { return rows[r * 7 + 3]; }
  function sourceOf(r) { return rows[r * 7 + 4]; }
  function marketOf(r) { return rows[r * 7 + 5]; }
  function modifierOf(r) { return rows[r * 7 + 6]; }
  function formatCount(n) { return n.toLocaleString('en-US'); }

  // Consensus: how many distinct parent, modifier, source and market combinations surfaced a
  // keyword.
  var consensus = new Uint32Array(texts.length);
  (function () {
    var seen = new Set();
    for (var r = 0; r < rowCount; r++) {
      var key = keywordOf(r) + ',' + parentOf(r) + ',' + modifierOf(r) + ',' + sourceOf(r) +
        ',' + marketOf(r);
      if (!seen.has(key)) {
        seen.add(key);
        consensus[keywordOf(r)]++;
      }
    }
  })();

  // ---- summary ----
  function distinct(get) {
    var set = new Set();
    for (var r = 0; r < rowCount; r++) {
      var v = get(r);
      if (v) set.add(v);
    }
    return set;
  }
  var seedIds = Array.from(distinct(seedOf));
  var levels = distinct(levelOf);
  var maxLevel = 0;
  levels.forEach(function (l) { if (l > maxLevel) maxLevel = l; });

  function section(id, title) {
    var s = el('section', 'panel');
    s.id = id;
    s.appendChild(el('h2', null, title));
    document.body.appendChild(s);
    return s;
  }

  var header = el('header', 'top');
  header.appendChild(el('h1', null, 'lanzhou 关键词报告'));
  var inputsLine = el('p', 'inputs', data.meta.inputs.join(' · '));
  header.appendChild(inputsLine);
  document.body.appendChild(header);
  if (data.meta.inputs.length) document.title = 'lanzhou 关键词报告 · ' + data.meta.inputs.join(', ');

  var summary = section('summary', '概要 Summary');
  var facts = el('dl', 'facts');
  function fact(key, label, value, className) {
    var item = el('div', className || 'fact');
    item.dataset.key = key;
    item.appendChild(el('dt', null, label));
    item.appendChild(el('dd', null, value));
    facts.appendChild(item);
  }
  fact('keywords', '关键词 keywords', formatCount(rowCount));
  fact('distinct', '不同关键词 distinct', formatCount(distinct(keywordOf).size));
  if (cols.provenance) {
    fact('seeds', '种子 seeds', formatCount(seedIds.length));
    fact('levels', '层级 levels', formatCount(maxLevel));
    fact('sources', '来源 sources', formatCount(distinct(sourceOf).size));
  }
  if (cols.market) fact('markets', '市场 markets', formatCount(distinct(marketOf).size));
  if (cols.modifier) fact('modifiers', '修饰词 modifiers', formatCount(distinct(modifierOf).size));
  fact('failed', '失败 failed', formatCount(data.failed.length));
  if (data.meta.crawled) fact('crawled', '抓取时间 crawled', data.meta.crawled, 'fact time');
  if (data.meta.generated) fact('generated', '生成时间 generated', data.meta.generated, 'fact time');
  summary.appendChild(facts);
  if (data.failed.length) {
    var failedBox = el('details', 'failed');
    failedBox.appendChild(el('summary', null, '失败的关键词 failed keywords (' +
      formatCount(data.failed.length) + ')'));
    var failedList = el('ul', 'failed-list');
    data.failed.slice(0, 1000).forEach(function (f) {
      var item = el('li');
      item.appendChild(el('span', 'kw', f[0]));
      if (f[1]) item.appendChild(el('span', 'reason', f[1]));
      failedList.appendChild(item);
    });
    failedBox.appendChild(failedList);
    summary.appendChild(failedBox);
  }

  // ---- trees ----
  // Each keyword sits once in its seed's tree, under the parent that first surfaced it; rows
  // are taken level by level so parents are placed before their children.
  function buildTree(seed, seedRows) {
    var children = new Map();
    var placed = new Set([seed]);
    seedRows.sort(function (a, b) { return levelOf(a) - levelOf(b) || a - b; });
    seedRows.forEach(function (r) {
      var k = keywordOf(r);
      var p = parentOf(r);
      if (placed.has(k) || !placed.has(p)) return;
      placed.add(k);
      if (!children.has(p)) children.set(p, []);
      children.get(p).push(r);
    });
    var counts = new Map();
    function count(node) {
      // Iterative post-order, so deep chains cannot overflow the stack.
      var stack = [[node, 0]];
      while (stack.length) {
        var top = stack[stack.length - 1];
        var list = children.get(top[0]) || [];
        if (top[1] < list.length) {
          stack.push([keywordOf(list[top[1]++]), 0]);
        } else {
          stack.pop();
          var total = 0;
          list.forEach(function (r) { total += 1 + counts.get(keywordOf(r)); });
          counts.set(top[0], total);
        }
      }
    }
    count(seed);
    return { seed: seed, children: children, counts: counts };
  }

  var rowsBySeed = new Map();
  if (cols.provenance) {
    for (var r = 0; r < rowCount; r++) {
      var s = seedOf(r);
      if (!s) continue;
      if (!rowsBySeed.has(s)) rowsBySeed.set(s, []);
      rowsBySeed.get(s).push(r);
    }
  }

  function treeNode(tree, keyword, row) {
    var kids = tree.children.get(keyword);
    var line = el('span', 'node');
    line.appendChild(el('span', 'kw', texts[keyword]));
    if (row !== undefined && cols.modifier && modifierOf(row))
      line.appendChild(el('span', 'mod', data.modifiers[modifierOf(row)]));
    if (!kids) {
      var leaf = el('div', 'leaf');
      leaf.appendChild(line);
      return leaf;
    }
    line.appendChild(el('span', 'count', formatCount(tree.counts.get(keyword))));
    var box = el('details', 'branch');
    var head = el('summary');
    head.appendChild(line);
    box.appendChild(head);
    // Children are made when the branch is first opened, so large trees cost nothing up front.
    box.addEventListener('toggle', function () {
      if (!box.open || box.dataset.filled) return;
      box.dataset.filled = '1';
      var list = el('div', 'kids');
      kids.forEach(function (r) { list.appendChild(treeNode(tree, keywordOf(r), r)); });
      box.appendChild(list);
    });
    return box;
  }

  // Radial picture: the seed in the middle, one ring per level; each keyword's angle lies in its
  // parent's, level-1 keywords grouped by modifier as AnswerThePublic groups them.
  function radial(tree) {
    var size = 800;
    var c = size / 2;
    var shown = [];
    var queue = [{ k: tree.seed, row: undefined, depth: 0 }];
    var nodes = new Map();
    while (queue.length && shown.length < RADIAL_LIMIT + 1) {
      var item = queue.shift();
      shown.push(item);
      nodes.set(item.k, item);
      item.kids = [];
      var list = (tree.children.get(item.k) || []).slice();
      if (item.depth === 0 && cols.modifier)
        list.sort(function (a, b) { return modifierOf(a) - modifierOf(b) || a - b; });
      list.forEach(function (r) { queue.push({ k: keywordOf(r), row: r, depth: item.depth + 1, parent: item }); });
    }
    shown.forEach(function (n) { if (n.parent) n.parent.kids.push(n); });
    var maxDepth = 0;
    shown.forEach(function (n) { maxDepth = Math.max(maxDepth, n.depth); });
    function leaves(n) {
      if (n.leaves === undefined) {
        n.leaves = 0;
        n.kids.forEach(function (k) { n.leaves += leaves(k); });
        if (!n.kids.length) n.leaves = 1;
      }
      return n.leaves;
    }
    leaves(shown[0]);
    // The outer ring leaves room for its labels, which run outwards from it.
    var ring = maxDepth ? (c - 150) / maxDepth : 0;
    var picture = svg('svg', { viewBox: '0 0 ' + size + ' ' + size, class: 'radial', role: 'img' });
    var title = svg('title', {});
    title.textContent = texts[tree.seed];
    picture.appendChild(title);
    for (var d = 1; d <= maxDepth; d++)
      picture.appendChild(svg('circle', { cx: c, cy: c, r: d * ring, class: 'ring' }));
    function place(n, from, to) {
      n.angle = (from + to) / 2;
      var at = from;
      n.kids.forEach(function (k) {
        var span = (to - from) * leaves(k) / n.leaves;
        place(k, at, at + span);
        at += span;
      });
    }
    place(shown[0], 0, Math.PI * 2);
    var lines = svg('g', { class: 'links' });
    var labels = svg('g', { class: 'labels' });
    shown.forEach(function (n) {
      n.x = c + Math.cos(n.angle) * n.depth * ring;
      n.y = c + Math.sin(n.angle) * n.depth * ring;
    });
    shown.forEach(function (n) {
      if (n.parent)
        lines.appendChild(svg('line', { x1: n.parent.x, y1: n.parent.y, x2: n.x, y2: n.y }));
      var label = svg('text', { x: n.x, y: n.y, class: n.depth ? 'l' + Math.min(n.depth, 3) : 'seed' });
      label.textContent = texts[n.k];
      if (n.depth) {
        var degrees = n.angle * 180 / Math.PI;
        var left = degrees > 90 && degrees < 270;
        label.setAttribute('transform', 'rotate(' + (left ? degrees - 180 : degrees) + ' ' + n.x + ' ' + n.y + ')');
        label.setAttribute('text-anchor', left ? 'end' : 'start');
        label.setAttribute('dx', left ? -4 : 4);
      } else {
        label.setAttribute('text-anchor', 'middle');
      }
      labels.appendChild(label);
    });
    picture.appendChild(lines);
    // Modifier sectors: an arc outside the rings for each run of level-1 keywords that share one.
    if (cols.modifier) {
      var runs = [];
      shown[0].kids.forEach(function (k) {
        var m = modifierOf(k.row);
        var last = runs[runs.length - 1];
        if (last && last.m === m) last.kids.push(k); else runs.push({ m: m, kids: [k] });
      });
      if (runs.length > 1) {
        runs.forEach(function (run) {
          var a = run.kids[0].angle;
          var b = run.kids[run.kids.length - 1].angle;
          var mid = (a + b) / 2;
          var rr = c - 40;
          var name = svg('text', { x: c + Math.cos(mid) * rr, y: c + Math.sin(mid) * rr, class: 'sector', 'text-anchor': 'middle' });
          name.textContent = run.m ? data.modifiers[run.m] : '相关 related';
          picture.appendChild(name);
        });
      }
    }
    picture.appendChild(labels);
    var total = tree.counts.get(tree.seed);
    var figure = el('figure', 'radial-box');
    figure.appendChild(picture);
    if (total > RADIAL_LIMIT)
      figure.appendChild(el('figcaption', null, '图中为最近的 ' + RADIAL_LIMIT + ' 个关键词，共 ' +
        formatCount(total) + ' 个 · nearest ' + RADIAL_LIMIT + ' of ' + formatCount(total) + ' shown'));
    return figure;
  }

  if (rowsBySeed.size) {
    var treesPanel = section('trees', '关键词树 Keyword trees');
    rowsBySeed.forEach(function (seedRows, seed) {
      var box = el('details', 'seed');
      var head = el('summary');
      head.appendChild(el('span', 'kw', texts[seed]));
      head.appendChild(el('span', 'count', formatCount(seedRows.length)));
      box.appendChild(head);
      box.addEventListener('toggle', function () {
        if (!box.open || box.dataset.filled) return;
        box.dataset.filled = '1';
        var tree = buildTree(seed, seedRows.slice());
        head.lastChild.textContent = formatCount(tree.counts.get(seed));
        var body = el('div', 'seed-body');
        body.appendChild(radial(tree));
        var treeBox = el('div', 'tree');
        treeBox.appendChild(treeNode(tree, seed));
        body.appendChild(treeBox);
        box.appendChild(body);
        var root = treeBox.firstChild;
        if (root.tagName === 'DETAILS') root.open = true;
      });
      treesPanel.appendChild(box);
    });
    // The first seed opens by itself when it is small enough to draw at once.
    var first = treesPanel.querySelector('details.seed');
    if (rowsBySeed.values().next().value.length <= 2000) first.open = true;
  }

  // ---- table state ----
  var columns = [{ key: 'keyword', label: '关键词 keyword', get: keywordOf, text: true }];
  if (cols.provenance) {
    columns.push({ key: 'parent', label: '父词 parent', get: parentOf, text: true });
    columns.push({ key: 'seed', label: '种子 seed', get: seedOf, text: true });
    columns.push({ key: 'level', label: '层级 level', get: levelOf, number: true });
    columns.push({ key: 'source', label: '来源 source', get: sourceOf, list: data.sources });
  }
  if (cols.market) columns.push({ key: 'market', label: '市场 market', get: marketOf, list: data.markets });
  if (cols.modifier) columns.push({ key: 'modifier', label: '修饰词 modifier', get: modifierOf, list: data.modifiers });
  columns.push({ key: 'consensus', label: '共识 consensus', get: function (r) { return consensus[keywordOf(r)]; }, number: true,
    title: '多少个不同的父词、修饰词、来源和市场组合给出了这个关键词 · how many distinct parent, modifier, source and market combinations surfaced the keyword' });

  var order = null; // row numbers in the chosen sort order; null is input order
  var sortKey = null;
  var sortUp = true;
  var query = '';
  var groupFilter = null;
  var groupName = '';
  var view = new Int32Array(0);
  var lowered = null;

  function rankOf(list) {
    var ids = new Int32Array(list.length);
    for (var i = 0; i < ids.length; i++) ids[i] = i;
    ids.sort(function (a, b) { return list[a] < list[b] ? -1 : list[a] > list[b] ? 1 : 0; });
    var rank = new Int32Array(list.length);
    for (var j = 0; j < ids.length; j++) rank[ids[j]] = j;
    return rank;
  }
  var textRank = null;

  function sortBy(column) {
    if (sortKey === column.key) sortUp = !sortUp; else { sortKey = column.key; sortUp = true; }
    var keys = new Float64Array(rowCount);
    var rank = null;
    if (column.text) rank = textRank || (textRank = rankOf(texts));
    else if (column.list) rank = rankOf(column.list);
    for (var r = 0; r < rowCount; r++) keys[r] = rank ? rank[column.get(r)] : column.get(r);
    var next = new Int32Array(rowCount);
    for (var i = 0; i < rowCount; i++) next[i] = i;
    var sign = sortUp ? 1 : -1;
    next.sort(function (a, b) { return (keys[a] - keys[b]) * sign || a - b; });
    order = next;
    refilter();
  }

  function refilter() {
    var q = query.toLowerCase();
    if (q && !lowered) lowered = texts.map(function (t) { return t.toLowerCase(); });
    var out = new Int32Array(rowCount);
    var n = 0;
    for (var i = 0; i < rowCount; i++) {
      var r = order ? order[i] : i;
      var k = keywordOf(r);
      if (groupFilter && !groupFilter.has(k)) continue;
      if (q && lowered[k].indexOf(q) < 0) continue;
      out[n++] = r;
    }
    view = out.subarray(0, n);
    drawHeader();
    scroller.scrollTop = 0;
    drawRows(true);
  }

  // ---- groups ----
  var groupsPanel = section('groups', '词组 Word groups');
  var groupButtons = [];
  if (data.groups === null) {
    groupsPanel.appendChild(el('p', 'note', '没有词组：这个程序版本不带分词。 No word groups: this build has no word segmentation.'));
  } else if (!data.groups.length) {
    groupsPanel.appendChild(el('p', 'note', '没有词组 No word groups'));
  } else {
    var groupList = el('div', 'group-list');
    data.groups.forEach(function (group) {
      var button = el('button', 'group');
      button.type = 'button';
      button.dataset.word = group[0];
      button.appendChild(el('span', 'word', group[0]));
      button.appendChild(el('span', 'count', formatCount(group[1].length)));
      button.addEventListener('click', function () {
        var same = groupName === group[0];
        groupButtons.forEach(function (b) { b.classList.remove('active'); });
        if (same) { groupFilter = null; groupName = ''; }
        else { groupFilter = new Set(group[1]); groupName = group[0]; button.classList.add('active'); }
        refilter();
      });
      groupButtons.push(button);
      groupList.appendChild(button);
    });
    groupsPanel.appendChild(groupList);
  }

  // ---- table ----
  var tablePanel = section('table', '全部关键词 All keywords');
  var tools = el('div', 'tools');
  var search = el('input', 'search');
  search.type = 'search';
  search.id = 'search';
  search.placeholder = '搜索关键词 Search keywords';
  search.setAttribute('aria-label', '搜索关键词 Search keywords');
  var status = el('span', 'status');
  status.id = 'table-count';
  tools.appendChild(search);
  tools.appendChild(status);
  tablePanel.appendChild(tools);
  var grid = el('div', 'grid');
  grid.setAttribute('role', 'table');
  var headRow = el('div', 'row head');
  headRow.setAttribute('role', 'row');
  grid.appendChild(headRow);
  var scroller = el('div', 'scroller');
  var spacer = el('div', 'spacer');
  var body = el('div', 'rows');
  spacer.appendChild(body);
  scroller.appendChild(spacer);
  grid.appendChild(scroller);
  tablePanel.appendChild(grid);
  grid.style.setProperty('--cols', columns.map(function (c) {
    return c.number ? '7.5em' : c.list ? 'minmax(6em, 0.6fr)' : 'minmax(8em, 1fr)';
  }).join(' '));

  var headCells = columns.map(function (column) {
    var cell = el('div', 'cell', column.label);
    cell.setAttribute('role', 'columnheader');
    cell.dataset.key = column.key;
    cell.tabIndex = 0;
    if (column.title) cell.title = column.title;
    cell.addEventListener('click', function () { sortBy(column); });
    cell.addEventListener('keydown', function (e) { if (e.key === 'Enter') sortBy(column); });
    headRow.appendChild(cell);
    return cell;
  });
  function drawHeader() {
    headCells.forEach(function (cell, i) {
      var key = columns[i].key;
      cell.setAttribute('aria-sort', sortKey === key ? (sortUp ? 'ascending' : 'descending') : 'none');
    });
    var text = '显示 ' + formatCount(view.length) + ' / ' + formatCount(rowCount) + ' 行 rows';
    if (groupName) text += ' · 词组 group: ' + groupName;
    status.textContent = text;
    status.dataset.shown = String(view.length);
  }

  var pool = [];
  var firstDrawn = -1;
  function cellText(column, r) {
    var v = column.get(r);
    if (column.text) return texts[v];
    if (column.list) return column.list[v];
    return column.key === 'level' && !v ? '' : String(v);
  }
  // Draws only the rows in view and a few around them.
  function drawRows(force) {
    spacer.style.height = view.length * ROW_HEIGHT + 'px';
    var first = Math.max(0, Math.floor(scroller.scrollTop / ROW_HEIGHT) - 10);
    var count = Math.min(view.length - first, Math.ceil((scroller.clientHeight || 520) / ROW_HEIGHT) + 20);
    if (!force && first === firstDrawn && pool.length >= count) return;
    firstDrawn = first;
    while (pool.length < count) {
      var row = el('div', 'row');
      row.setAttribute('role', 'row');
      columns.forEach(function (column) {
        var cell = el('div', column.number ? 'cell num' : 'cell');
        cell.setAttribute('role', 'cell');
        row.appendChild(cell);
      });
      body.appendChild(row);
      pool.push(row);
    }
    for (var i = 0; i < pool.length; i++) {
      var rowNode = pool[i];
      if (i >= count) { rowNode.hidden = true; continue; }
      rowNode.hidden = false;
      var r = view[first + i];
      rowNode.dataset.row = String(r);
      for (var c = 0; c < columns.length; c++) rowNode.children[c].textContent = cellText(columns[c], r);
    }
    body.style.transform = 'translateY(' + first * ROW_HEIGHT + 'px)';
  }
  var pending = false;
  scroller.addEventListener('scroll', function () {
    if (pending) return;
    pending = true;
    requestAnimationFrame(function () { pending = false; drawRows(false); });
  });
  var searchTimer = 0;
  search.addEventListener('input', function () {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(function () { query = search.value.trim(); refilter(); }, 120);
  });

  refilter();
  document.documentElement.dataset.ready = '1';
})();
