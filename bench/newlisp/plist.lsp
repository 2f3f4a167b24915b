; Property lists: 500 symbols p0 ... p499 made with sym, each given two fixed properties
; at first; then 1200 rounds over all of them read and replace four properties per
; symbol (count, size, color, weight). newLISP symbols have no property list, so each
; symbol's value holds an association list of (indicator value) pairs, read with lookup
; and updated in place with setf on assoc; new pairs go to the front.
; The result is (sum-of-counts sum-of-sizes sum-of-weights) after the last round.
; Expected result: (600000 724250 1799991)
(define (report result expected)
  (println (string result))
  (println (if (= result expected) "ok" "WRONG")))

(define (putprop s val ind)
  (if (assoc ind (eval s))
      (setf (assoc ind (eval s)) (list ind val))
      (set s (cons (list ind val) (eval s))))
  val)

(define (getprop s ind) (lookup ind (eval s)))

(define (make-symbols n)
  (let ((l '()) (s nil))
    (while (> n 0)
      (setq n (- n 1))
      (setq s (sym (string "p" n)))
      (set s '())
      (putprop s n 'index)
      (putprop s 'plain 'kind)
      (push s l))
    l))

(define (update syms r)
  (let ((j 0))
    (dolist (s syms)
      (setq j (getprop s 'index))
      (putprop s (+ 1 (or (getprop s 'count) 0)) 'count)
      (putprop s (+ j r) 'size)
      (putprop s (% (+ j r) 7) 'color)
      (putprop s (+ (or (getprop s 'weight) 0) (getprop s 'color)) 'weight))))

(define (total syms indicator)
  (let ((sum 0))
    (dolist (s syms) (setq sum (+ sum (getprop s indicator))))
    sum))

(define (run-bench n rounds)
  (let ((syms (make-symbols n)))
    (dotimes (r rounds) (update syms r))
    (list (total syms 'count) (total syms 'size) (total syms 'weight))))

(report (run-bench 500 1200) '(600000 724250 1799991))
(exit)
